// NJOY's terminal output, taken from its pipe and kept within a bound.
#include "runner/njoy_terminal.h"

#include "recio/sys.h"
#include "runner/children.h"
#include "runner/safe_folder.h"
#include "text/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace njdeck {
namespace {

// Reads NJOY's output from a pipe in blocks of up to 64 KiB and sends the bytes two ways: cut into
// lines for the terminal_watch, and unchanged to the log. The log gets the first MiB at once,
// while the newest MiB after it waits in memory as a ring. take_ready and drain both feed take,
// and total_, the count of bytes taken, tells keep which of the two a byte belongs to. finish
// comes after the last read, as only then is it known which bytes are the last.
constexpr std::size_t read_bytes = std::size_t{64} * 1024;
constexpr auto most_drain = std::chrono::seconds(1);

// All of the bytes into the file fd, which path names in a failure.
void write_whole(int fd, std::string_view bytes, const std::string& path)
{
    // A write may take fewer bytes than it was given, so the loop goes on from done. One that
    // takes none without an error is thrown as EIO, as the loop would otherwise never end.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const sys::io_result n = sys::write(fd, bytes.data() + done, bytes.size() - done);
        if (n.error != 0 || n.bytes == 0)
            throw io_failure("write", path, n.error != 0 ? n.error : EIO);
        done += n.bytes;
    }
}

}  // namespace

njoy_terminal::njoy_terminal(int log_fd, std::string path)
    : log_fd_(log_fd), path_(std::move(path)), buffer_(read_bytes)
{
}

bool njoy_terminal::ready_now(int pipe_fd) const
{
    sys::watched_fd watched{pipe_fd};
    const wake woke = wait_for_any({.input = {&watched, 1}, .bound = std::chrono::nanoseconds(0)});
    if (woke.error != 0)
        throw io_failure("poll", path_, woke.error);
    return watched.ready;
}

bool njoy_terminal::take_ready(int pipe_fd)
{
    const sys::io_result got = sys::read(pipe_fd, buffer_.data(), buffer_.size());
    if (got.error != 0)
        throw io_failure("read", path_, got.error);
    if (got.bytes == 0)
        return false;
    take({buffer_.data(), got.bytes});
    return true;
}

void njoy_terminal::drain(int pipe_fd)
{
    const auto until = std::chrono::steady_clock::now() + most_drain;
    // ready_now comes first so that the read does not wait on an empty pipe. The clock is looked
    // at after a read, so output already there is read at least once.
    while (ready_now(pipe_fd) && take_ready(pipe_fd) && std::chrono::steady_clock::now() < until) {
    }
}

void njoy_terminal::take(std::string_view bytes)
{
    take_lines(bytes);
    keep(bytes);
    // Counted last, since keep needs the total as it was before these bytes.
    total_ += bytes.size();
}

void njoy_terminal::take_lines(std::string_view bytes)
{
    for (;;) {
        const std::optional<std::string_view> whole = take_whole_line(bytes);
        // A line can span several reads, so line_ carries its start over. What goes beyond
        // line_bytes is dropped, but the line's end is still looked for.
        const std::size_t room = terminal_watch::line_bytes - std::min(line_.size(), terminal_watch::line_bytes);
        line_.append(whole.value_or(bytes).substr(0, room));
        if (!whole)
            return;
        watch_.take(line_);
        line_.clear();
    }
}

// The first kept_bytes go to the log as they come; the rest into the ring, whose oldest
// bytes the newest replace once it holds kept_bytes.
void njoy_terminal::keep(std::string_view bytes)
{
    if (total_ < kept_bytes) {
        // With 1,048,000 bytes taken before and 1,000 new ones, 576 go to the log and 424 to the
        // ring.
        const std::string_view head = bytes.substr(0, static_cast<std::size_t>(kept_bytes - total_));
        write_log(head);
        head_ends_line_ = head.empty() ? head_ends_line_ : head.back() == '\n';
        bytes.remove_prefix(head.size());
    }
    while (!bytes.empty()) {
        if (tail_.size() < kept_bytes) {
            const std::string_view part = bytes.substr(0, kept_bytes - tail_.size());
            tail_.insert(tail_.end(), part.begin(), part.end());
            bytes.remove_prefix(part.size());
            continue;
        }
        // A part stops at the ring's end, and the remainder brings tail_next_ back to 0 for what
        // is left.
        const std::string_view part = bytes.substr(0, kept_bytes - tail_next_);
        std::copy(part.begin(), part.end(), tail_.begin() + static_cast<std::ptrdiff_t>(tail_next_));
        tail_next_ = (tail_next_ + part.size()) % kept_bytes;
        bytes.remove_prefix(part.size());
    }
}

void njoy_terminal::finish()
{
    // Output that does not end in a line feed leaves its last line here.
    if (!line_.empty())
        watch_.take(line_);
    line_.clear();
    // For 3 MiB of output this is 3 - (1 + 1) MiB, or 1,048,576 bytes. The minimum keeps the
    // unsigned difference at 0 when the output is shorter than the first MiB.
    const std::uint64_t left_out = total_ - std::min<std::uint64_t>(total_, kept_bytes + tail_.size());
    if (left_out > 0) {
        const std::string note = left_out_note(left_out);
        write_log(note);
    }
    // In a full ring the oldest byte is at tail_next_, so this part goes before the one at the
    // front. In a ring not yet full tail_next_ is 0, and the second write is empty.
    write_log(std::string_view(tail_.data() + tail_next_, tail_.size() - tail_next_));
    write_log(std::string_view(tail_.data(), tail_next_));
}

std::string njoy_terminal::left_out_note(std::uint64_t left_out) const
{
    return std::string(head_ends_line_ ? "" : "\n") + "njdeck: " + std::to_string(left_out) +
           " bytes of NJOY's terminal output left out here; the first and the last MiB are "
           "kept\n";
}

void njoy_terminal::write_log(std::string_view bytes) const { write_whole(log_fd_, bytes, path_); }

}  // namespace njdeck
