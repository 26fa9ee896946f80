// The MF 2 line count of a tape's MF1/MT451 directory: the head's fourth record gives the
// description's length (NWD) and the directory's (NXC); the directory's records follow the
// description, one a section: blank, blank, MF, MT, NC, MOD.
#include "tapes/resonance_lines.h"

#include "tapes/endf_line.h"

#include "recio/sys.h"
#include "text/text_lines.h"

#include <algorithm>
#include <string_view>

namespace njdeck {
namespace {

constexpr std::size_t field_columns = 11;

std::optional<long> field(std::string_view line, std::size_t index)
{
    if (line.size() < field_columns * (index + 1))
        return std::nullopt;
    return endf_integer(line.substr(field_columns * index, field_columns));
}

// Walks the head's records, line by line, and adds up the directory's MF 2 lines.
class directory_walk {
public:
    // Whether the walk is over (the directory read, or found unreadable).
    bool take(std::string_view line)
    {
        const endf_control control = endf_control::of(line);
        if (!control.in_head_section())
            return head_line_ > 0;  // the section ended before its directory did
        ++head_line_;
        if (head_line_ == 4)
            return !read_sizes(line);
        if (head_line_ <= 4 + description_)
            return false;
        return !add_entry(line) || head_line_ == 4 + description_ + directory_;
    }
    std::optional<std::uint64_t> lines() const
    {
        return complete_ ? std::optional(mf2_) : std::nullopt;
    }

private:
    bool read_sizes(std::string_view fourth)
    {
        const std::optional<long> nwd = field(fourth, 4);
        const std::optional<long> nxc = field(fourth, 5);
        if (!nwd || !nxc || *nwd < 0 || *nxc <= 0)
            return false;
        description_ = *nwd;
        directory_ = *nxc;
        return true;
    }
    bool add_entry(std::string_view entry)
    {
        const std::optional<long> mf = field(entry, 2);
        const std::optional<long> nc = field(entry, 4);
        if (!mf || !nc || *nc < 0)
            return false;
        if (*mf == 2)
            mf2_ += static_cast<std::uint64_t>(*nc);
        if (head_line_ == 4 + description_ + directory_)
            complete_ = true;
        return true;
    }

    long head_line_ = 0;  // records of the section seen so far
    long description_ = 0;
    long directory_ = 0;
    std::uint64_t mf2_ = 0;
    bool complete_ = false;
};

}  // namespace

std::optional<std::uint64_t> resonance_lines(int fd, std::span<char> buffer)
{
    directory_walk walk;
    std::size_t filled = 0;
    std::uint64_t offset = 0;  // of buffer[0] in the file
    while (offset + filled < resonance_directory_bytes) {
        const sys::io_result got =
            sys::read_at(fd, buffer.data() + filled, buffer.size() - filled,
                         static_cast<off_t>(offset + filled));
        if (got.error != 0 || got.bytes == 0)
            return std::nullopt;
        filled += got.bytes;
        std::string_view text(buffer.data(), filled);
        while (const std::optional<std::string_view> line = take_whole_line(text))
            if (walk.take(without_cr(*line)))
                return walk.lines();
        if (text.size() == buffer.size())
            return std::nullopt;  // a line longer than the buffer: no ENDF-6 text
        const std::size_t used = filled - text.size();
        std::copy(text.begin(), text.end(), buffer.begin());
        offset += used;
        filled = text.size();
    }
    return std::nullopt;
}

}  // namespace njdeck
