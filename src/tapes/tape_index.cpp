// The ENDF-6 tape index: a walk of the folders and the reading of each file's heads.
#include "tapes/tape_index.h"

#include "tapes/endf_line.h"

#include "recio/sys.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"

#include "text/text_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace njdeck {
namespace {

// The first head must stand in this many bytes of a file for it to count as a tape.
constexpr std::size_t head_search_bytes = std::size_t{64} * 1024;
// The end of a tape that is looked at for the MAT of its last material.
constexpr std::size_t tail_bytes = std::size_t{8} * 1024;
// The reads of a tape read through.
constexpr std::size_t scan_chunk_bytes = std::size_t{256} * 1024;

// The lines of a file read from its start in chunks (at offsets of their own, whatever the
// descriptor's offset), each line without its LF or CR LF. A
// line of longest_tape_line bytes or more, which no ENDF line is, is handed on as an empty
// line. The buffer holds more than longest_tape_line bytes.
class line_stream {
public:
    line_stream(int fd, std::span<char> buffer) : fd_(fd), buffer_(buffer) {}

    // The next line, or none at the end of the file; the view lasts until the next call.
    // Sets error to the read's errno when a read fails.
    std::optional<std::string_view> next(int& error)
    {
        for (;;) {
            const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
            const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(filled_);
            if (overlong_) {
                // The rest of a line handed on as empty when it was found overlong.
                const auto newline = std::find(begin, end, '\n');
                if (newline != end || at_end_) {
                    start_ = static_cast<std::size_t>(newline - buffer_.begin()) +
                             (newline != end ? 1 : 0);
                    overlong_ = false;
                    continue;
                }
                start_ = filled_;
            } else {
                const auto limit =
                    begin + std::min<std::ptrdiff_t>(end - begin, longest_tape_line);
                const auto newline = std::find(begin, limit, '\n');
                if (newline != limit || (at_end_ && begin != end)) {
                    const std::string_view line(buffer_.data() + start_,
                                                static_cast<std::size_t>(newline - begin));
                    start_ += line.size() + (newline != limit ? 1 : 0);
                    return without_cr(line);
                }
                if (limit - begin == longest_tape_line) {
                    // Handed on at once, so that a head is complete before the rest of a
                    // long line (a sparse tape's hole) is read.
                    overlong_ = true;
                    start_ += longest_tape_line;
                    return std::string_view();
                }
                if (at_end_)
                    return std::nullopt;
            }
            if (!refill(error))
                return std::nullopt;
        }
    }
    std::uint64_t consumed() const { return consumed_before_ + start_; }

private:
    bool refill(int& error)
    {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
        consumed_before_ += start_;
        filled_ -= start_;
        start_ = 0;
        const sys::io_result got = sys::read_at(fd_, buffer_.data() + filled_,
                                                buffer_.size() - filled_,
                                                static_cast<off_t>(consumed_before_ + filled_));
        if (got.error != 0) {
            error = got.error;
            return false;
        }
        at_end_ = got.bytes == 0;
        const std::size_t before = filled_;
        filled_ += got.bytes;
        cut_at_not_text(before);
        return true;
    }
    // A piece that holds a byte no ENDF-6 text has (a zero byte of a sparse file, binary
    // data) ends the file there: a read-through costs one piece, not the file's length.
    void cut_at_not_text(std::size_t from)
    {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(filled_);
        const auto stray = std::find_if(begin, end, [](char c) { return !is_tape_text(c); });
        if (stray == end)
            return;
        filled_ = static_cast<std::size_t>(stray - buffer_.begin());
        at_end_ = true;
    }
    static bool is_tape_text(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte != 0x7f) || c == '\n' || c == '\r' || c == '\t';
    }

    int fd_;
    std::span<char> buffer_;
    std::size_t start_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t consumed_before_ = 0;
    bool at_end_ = false;
    bool overlong_ = false;  // the line being read is longer than the buffer
};

// Collects the records of each head from the lines as they come: a head begins at a line of
// MF 1 and MT 451 whose last line before with control fields is not of the same section (a
// line without them, too short or too long, does not end the section). The first three
// records give the head's numbers; the section's next four, where it has them, the library's
// name of its third description record.
class head_collector {
public:
    // Whether a head was completed by this line.
    bool take(std::string_view line)
    {
        ++lines_taken_;
        const endf_control control = endf_control::of(line);
        const bool same_section = control.in_head_section() && previous_.in_head_section() &&
                                  control.mat == previous_.mat;
        bool completed = false;
        if (collected_ > 0 && same_section) {
            lines_[collected_++].keep(line);
            if (collected_ == lines_.size())
                completed = finish();
        } else {
            completed = finish();
            if (control.in_head_section() && control.mat > 0 && !same_section) {
                start_line_ = lines_taken_;
                lines_[collected_++].keep(line);
            }
        }
        if (awaiting_sections_ && control.valid && control.mat > 0 && !control.in_head_section()) {
            sections_mats_.back() = static_cast<int>(control.mat);
            awaiting_sections_ = false;
        }
        if (control.valid)
            previous_ = control;
        return completed;
    }
    // Whether the lines collected when the file ends complete a head.
    bool at_end() { return finish(); }
    // Whether a head has begun and is not yet complete.
    bool collecting() const { return collected_ > 0; }
    const std::vector<endf_head>& heads() const { return heads_; }
    // Of each head, the MAT of the first line after it, outside MF1/MT451, with a MAT above
    // 0 (the SEND of its MF1/MT451 section on a sound tape); 0 while none has come.
    const std::vector<int>& sections_mats() const { return sections_mats_; }
    // Of each head, the line (from 1) of its first record.
    const std::vector<std::size_t>& head_lines() const { return head_lines_; }

private:
    // The head of the lines collected, when they are its three records or more.
    bool finish()
    {
        const std::size_t collected = std::exchange(collected_, 0);
        if (collected < endf_head::records)
            return false;
        std::array<std::string_view, endf_head::records> records;
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = lines_[i].text();
        std::optional<endf_head> head = endf_head::of(records);
        if (!head)
            return false;
        constexpr std::size_t third_description = endf_head::records_to_name - 1;
        if (collected > third_description &&
            endf_description_records(lines_[endf_head::records].text()) >= 3)
            head->library = endf_library_name(lines_[third_description].text());
        heads_.push_back(std::move(*head));
        head_lines_.push_back(start_line_);
        sections_mats_.push_back(0);
        awaiting_sections_ = true;
        return true;
    }

    std::array<kept_line, endf_head::records_to_name> lines_{};
    std::size_t collected_ = 0;
    endf_control previous_;
    std::vector<endf_head> heads_;
    std::vector<int> sections_mats_;
    bool awaiting_sections_ = false;
    std::vector<std::size_t> head_lines_;
    std::size_t lines_taken_ = 0;
    std::size_t start_line_ = 0;  // of the head being collected
};

// A file or folder below the tape folders given that cannot be read: it is passed over, and
// noted.
struct cannot_read {};

// The folder or file whose failed call ends the run when it is a folder given, and is passed
// over otherwise.
struct failed_at {
    tape_failure& failure;
    const std::string& path;
    bool given;

    [[noreturn]] void fail(const char* call, int error) const
    {
        if (!given)
            throw cannot_read{};
        failure.raise(path, call, error);
    }

    // The name opened at the folder at with the flags (a link followed), and its status
    // from the open descriptor into status; a failure of either call ends as fail does.
    sys::owned_fd open(int at, const char* name, int flags, sys::file_status& status) const
    {
        const sys::open_result opened = sys::open_following_at(at, name, flags);
        if (opened.error != 0)
            fail("open", opened.error);
        sys::owned_fd fd(opened.fd);
        status = sys::status(fd.get());
        if (status.error != 0)
            fail("fstat", status.error);
        return fd;
    }
};

// The first head, looked for in the first head_search_bytes of the file; line_of_head is set
// to the line (from 1) of its first record.
std::optional<endf_head> first_head(int fd, std::span<char> buffer, const failed_at& file,
                                    std::size_t& line_of_head)
{
    line_stream lines(fd, buffer.first(tail_bytes));
    head_collector collector;
    int error = 0;
    while (const auto line = lines.next(error)) {
        if (collector.take(*line)) {
            line_of_head = collector.head_lines().front();
            return collector.heads().front();
        }
        if (lines.consumed() > head_search_bytes && !collector.collecting())
            return std::nullopt;
    }
    if (error != 0)
        file.fail("pread", error);
    if (!collector.at_end())
        return std::nullopt;
    line_of_head = collector.head_lines().front();
    return collector.heads().front();
}

// The MAT of the last line of the file that has one above 0 (its last material's FEND or
// SEND), -1 when its end shows none.
int last_material(int fd, std::uint64_t size, std::span<char> buffer, const failed_at& file)
{
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, tail_bytes));
    const auto offset = static_cast<off_t>(size - length);
    std::size_t got = 0;
    while (got < length) {
        const sys::io_result n = sys::read_at(fd, buffer.data() + got, length - got,
                                              offset + static_cast<off_t>(got));
        if (n.error != 0)
            file.fail("pread", n.error);
        if (n.bytes == 0)
            break;
        got += n.bytes;
    }
    // The first line of the tail is part of a line unless the tail is the whole file.
    std::string_view tail(buffer.data(), got);
    while (!tail.empty()) {
        while (tail.ends_with('\n'))
            tail.remove_suffix(1);
        const std::size_t cut = tail.rfind('\n');
        if (cut == std::string_view::npos && offset > 0)
            break;
        const std::string_view line =
            without_cr(cut == std::string_view::npos ? tail : tail.substr(cut + 1));
        const endf_control control = endf_control::of(line);
        if (control.valid && control.mat > 0)
            return static_cast<int>(control.mat);
        tail = cut == std::string_view::npos ? std::string_view() : tail.substr(0, cut);
    }
    return -1;
}

// Every head of the file, read through from its start.
head_collector all_heads(int fd, std::span<char> buffer, const failed_at& file)
{
    line_stream lines(fd, buffer);
    head_collector collector;
    int error = 0;
    while (const auto line = lines.next(error))
        collector.take(*line);
    if (error != 0)
        file.fail("pread", error);
    collector.at_end();
    return collector;
}

// What keeps NJOY from reading the tape whose first head begins on that line, if anything.
std::pair<tape_fault, int> tpid_fault(std::size_t first_head_line)
{
    if (first_head_line == 1)
        return {tape_fault::no_tpid, 0};
    if (first_head_line > 2)
        return {tape_fault::lines_before_tpid, static_cast<int>(first_head_line - 2)};
    return {tape_fault::none, 0};
}

// The materials of the tape, none for a file that is not ENDF-6.
std::vector<tape_material> materials_of(int fd, std::uint64_t size, std::span<char> buffer,
                                        const failed_at& file)
{
    std::size_t line_of_head = 0;
    const std::optional<endf_head> first = first_head(fd, buffer, file, line_of_head);
    if (!first)
        return {};
    const auto [fault, number] = tpid_fault(line_of_head);
    const auto material = [&, fault = fault, number = number](const endf_head& head) {
        return tape_material{file.path,      head.mat,  head.za,   head.liso, head.nsub,
                             size,      head.nlib, head.nmod, head.lrel, head.nver,
                             head.library, fault,  number,    head.awr};
    };
    if (last_material(fd, size, buffer, file) == first->mat)
        return {material(*first)};
    const head_collector collector = all_heads(fd, buffer, file);
    std::vector<tape_material> materials;
    for (std::size_t i = 0; i < collector.heads().size(); ++i) {
        tape_material m = material(collector.heads()[i]);
        const int sections_mat = collector.sections_mats()[i];
        if (m.fault == tape_fault::none && sections_mat != 0 && sections_mat != m.mat) {
            m.fault = tape_fault::head_mat_not_sections;
            m.fault_number = sections_mat;
        }
        materials.push_back(std::move(m));
    }
    return materials;
}

// A file or folder by its device and inode.
using file_id = std::pair<dev_t, ino_t>;

std::string absolute_folder(const std::string& folder, tape_failure& failure)
{
    std::filesystem::path path(folder);
    if (path.is_relative()) {
        std::string cwd;
        if (const int error = sys::current_folder(cwd); error != 0)
            failure.raise(folder, "getcwd", error);
        path = std::filesystem::path(cwd) / path;
    }
    std::string normal = path.lexically_normal().string();
    if (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

}  // namespace

void tape_failure::raise(const std::string& path, const char* call, int error)
{
    path_ = path;
    raise_io_error(tape_unit, call, error);
}

std::size_t tape_failure::compose_line(diag number, int unit, char* out, std::size_t out_size) const
{
    if (number != diag::io_error || unit != tape_unit || path_.empty())
        return 0;
    line_builder line({out, out_size});
    line.put(" The tape folder is ");
    put_shown(line, path_);
    line.put('.');
    return line.used();
}

// Whether two open files hold the same bytes, both of size bytes, read through the buffer;
// a read that fails says they do not.
bool same_bytes(int one, int other, std::uint64_t size, std::span<char> buffer)
{
    const std::size_t piece = buffer.size() / 2;
    char* const mine = buffer.data();
    char* const theirs = buffer.data() + piece;
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - at));
        const sys::io_result a = sys::read_at(one, mine, want, static_cast<off_t>(at));
        const sys::io_result b = sys::read_at(other, theirs, want, static_cast<off_t>(at));
        if (a.error != 0 || b.error != 0 || a.bytes == 0 || a.bytes != b.bytes ||
            !std::equal(mine, mine + a.bytes, theirs))
            return false;
        at += a.bytes;
    }
    return true;
}

// The walk of the folders: each folder's entries in the order of their names, each folder and
// file once.
class tape_walk {
public:
    tape_walk(tape_index& index, tape_failure& failure)
        : index_(index), failure_(failure), buffer_(scan_chunk_bytes)
    {
    }

    // A folder given ends the run when it cannot be read; one below it is passed over.
    void folder(const std::string& path, bool given)
    {
        const failed_at here{failure_, path, given};
        sys::file_status st;
        const sys::owned_fd fd =
            here.open(sys::working_folder, path.c_str(), O_RDONLY | O_DIRECTORY, st);
        if (!seen_folders_.insert({st.device, st.inode}).second)
            return;
        for (const std::string& name : entry_names(fd.get(), here))
            entry(fd.get(), path, name);
    }

private:
    static std::vector<std::string> entry_names(int fd, const failed_at& here)
    {
        std::vector<std::string> names;
        if (const int error = sys::folder_names(fd, names); error != 0)
            here.fail("readdir", error);
        // Names that begin with "." are left out, as ls leaves them out.
        std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
        std::sort(names.begin(), names.end());
        return names;
    }

    void passed(const std::string& path, passed_file::why reason,
                const compressed_format* format = nullptr)
    {
        ++index_.passed_over_;
        index_.passed_files_.push_back({path, reason, format});
    }

    void entry(int folder_fd, const std::string& folder_path, const std::string& name)
    {
        ++index_.entries_;
        const std::string path = folder_path == "/" ? "/" + name : folder_path + "/" + name;
        const sys::file_status st = sys::status_following_at(folder_fd, name.c_str());
        if (st.error != 0) {
            // A link that leads nowhere, or into a folder that cannot be looked into.
            const bool nowhere = st.error == ENOENT || st.error == ENOTDIR || st.error == ELOOP;
            passed(path, nowhere ? passed_file::why::dangling_link : passed_file::why::unreadable);
            return;
        }
        try {
            if (st.kind == sys::file_kind::directory)
                folder(path, false);
            else if (!st.regular())
                ++index_.passed_over_;
            else if (seen_files_.insert({st.device, st.inode}).second)
                file(folder_fd, name, path);
        } catch (const cannot_read&) {
            passed(path, passed_file::why::unreadable);
        }
    }

    void file(int folder_fd, const std::string& name, const std::string& path)
    {
        const failed_at here{failure_, path, false};
        sys::file_status st;
        // Not blocking: a name swapped for a FIFO since it was looked at is no tape.
        const sys::owned_fd fd = here.open(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK, st);
        if (!st.regular()) {
            ++index_.passed_over_;
            return;
        }
        const auto size = static_cast<std::uint64_t>(st.size);
        std::vector<tape_material> materials = materials_of(fd.get(), size, buffer_, here);
        if (materials.empty()) {
            not_a_tape(fd.get(), path);
            return;
        }
        if (copy_of_an_earlier_tape(fd.get(), materials.front())) {
            ++index_.copies_;
            return;
        }
        tapes_by_head_[head_key(materials.front())].push_back(
            {index_.materials_.size(), {st.device, st.inode}});
        ++index_.tapes_;
        for (tape_material& material : materials)
            index_.materials_.push_back(std::move(material));
    }

    // A file that is no ENDF-6 tape: noted when its first bytes are compressed data.
    void not_a_tape(int fd, const std::string& path)
    {
        std::array<char, longest_magic> start{};
        const sys::io_result got = sys::read_at(fd, start.data(), start.size(), 0);
        const compressed_format* format =
            got.error == 0 ? compressed_format_of({start.data(), got.bytes}) : nullptr;
        if (format != nullptr)
            passed(path, passed_file::why::compressed, format);
        else
            ++index_.passed_over_;
    }

    // The MAT, sublibrary and size of a tape's first material, which a copy of it shares.
    using head_key_type = std::tuple<int, int, std::uint64_t>;
    static head_key_type head_key(const tape_material& first)
    {
        return {first.mat, first.nsub, first.file_bytes};
    }

    // An earlier tape: its first material in the index's materials, and its file.
    using earlier_tape = std::pair<std::size_t, file_id>;

    // Whether the open file holds the bytes of a tape indexed before it with the same first
    // MAT, sublibrary and size. The earlier tape is opened again by its path, a link at its
    // name not followed, and must still be the file that was indexed.
    bool copy_of_an_earlier_tape(int fd, const tape_material& first)
    {
        const auto found = tapes_by_head_.find(head_key(first));
        if (found == tapes_by_head_.end())
            return false;
        return std::ranges::any_of(found->second, [&](const earlier_tape& earlier) {
            return same_as_earlier(fd, first.file_bytes, earlier);
        });
    }

    bool same_as_earlier(int fd, std::uint64_t size, const earlier_tape& earlier)
    {
        const std::string& path = index_.materials_[earlier.first].path;
        const sys::open_result opened =
            sys::open_at(sys::working_folder, path.c_str(), O_RDONLY | O_NONBLOCK);
        if (opened.error != 0)
            return false;
        const sys::owned_fd other(opened.fd);
        const sys::file_status st = sys::status(other.get());
        return st.error == 0 && st.regular() && file_id{st.device, st.inode} == earlier.second &&
               same_bytes(fd, other.get(), size, buffer_);
    }

    tape_index& index_;
    tape_failure& failure_;
    std::vector<char> buffer_;  // the reads of every file, longer than any line
    std::set<file_id> seen_folders_;
    std::set<file_id> seen_files_;
    std::map<head_key_type, std::vector<earlier_tape>> tapes_by_head_;
};

std::vector<tape_material> materials_of_tape(int fd, const std::string& path,
                                             tape_failure& failure)
{
    const failed_at here{failure, path, false};
    const sys::file_status st = sys::status(fd);
    if (st.error != 0)
        here.fail("fstat", st.error);
    if (!st.regular())
        return {};
    std::vector<char> buffer(scan_chunk_bytes);
    return materials_of(fd, static_cast<std::uint64_t>(st.size), buffer, here);
}

tape_index tape_index::of_folders(std::span<const std::string> folders, tape_failure& failure)
{
    tape_index index;
    tape_walk walk(index, failure);
    for (const std::string& folder : folders)
        walk.folder(absolute_folder(folder, failure), true);
    return index;
}

tape_index tape_index::of_folders(std::span<const std::string> folders)
{
    tape_failure unnamed;
    return of_folders(folders, unnamed);
}

std::vector<const tape_material*> tape_index::find(int mat, int nsub) const
{
    std::vector<const tape_material*> found;
    for (const tape_material& material : materials_)
        if (material.mat == mat && material.nsub == nsub)
            found.push_back(&material);
    return found;
}

}  // namespace njdeck
