// Input byte sources: a file descriptor read in large blocks, or memory.
#include "recio/byte_source.h"

#include "recio/sys.h"
#include "report/sys_lines.h"

#include <algorithm>

namespace njdeck {

fd_source::fd_source(int fd) : fd_(fd) {}

// A non-blocking descriptor (as some parents hand over a pipe) that would block has simply
// no input yet.
byte_source::piece fd_source::next_piece()
{
    sys::io_result got = sys::read(fd_, input_block_, sizeof input_block_);
    while (sys_lines::would_block(got.error)) {
        if (const int error = sys::wait_readable(fd_); error != 0)
            return {piece_status::error, {}, error};
        got = sys::read(fd_, input_block_, sizeof input_block_);
    }
    if (got.error != 0)
        return {piece_status::error, {}, got.error};
    if (got.bytes == 0)
        return {piece_status::end, {}, 0};
    return {piece_status::bytes, {input_block_, got.bytes}, 0};
}

bool fd_source::regular_file()
{
    const sys::file_status st = sys::status(fd_);
    return st.error == 0 && st.regular();
}

bool fd_source::terminal() { return sys::terminal(fd_); }

// A poll that is cut short by a signal is taken as no byte: the bound is a second or so.
byte_source::piece fd_source::next_piece_within(int wait_ms)
{
    sys::watched_fd watched{fd_};
    if (sys::wait_readable_any({&watched, 1}, wait_ms) != 0 || !watched.ready)
        return {piece_status::end, {}, 0};
    return next_piece();
}

memory_source::memory_source(std::string_view bytes, std::size_t piece_bytes,
                             bool as_regular_file)
    : rest_(bytes), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)),
      as_regular_file_(as_regular_file)
{
}

byte_source::piece memory_source::next_piece()
{
    if (rest_.empty())
        return {piece_status::end, {}, 0};
    const std::string_view taken = rest_.substr(0, piece_bytes_);
    rest_.remove_prefix(taken.size());
    return {piece_status::bytes, {taken.data(), taken.size()}, 0};
}

}  // namespace njdeck
