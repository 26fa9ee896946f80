// The lines of a file in a run's folder.
#include "runner/file_lines.h"

#include "recio/sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

namespace njdeck {
namespace {

constexpr std::size_t block_bytes = std::size_t{256} << 10;

std::string_view without_cr(std::string_view line)
{
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

bool each_file_line(const folder& in, std::string_view name,
                    const std::function<bool(std::string_view)>& each)
{
    const std::string text(name);
    const sys::open_result opened = sys::open_at(in.fd(), text.c_str(), O_RDONLY);
    if (opened.fd < 0) {
        if (opened.error == ENOENT)
            return false;
        throw io_failure("open", in.path_of(name), opened.error);
    }
    const sys::owned_fd file(opened.fd);
    std::vector<char> buffer(block_bytes + longest_file_line);
    std::size_t kept = 0;      // bytes of an unfinished line at the buffer's start
    bool cutting = false;      // the rest of an overlong line is being passed over
    for (;;) {
        const sys::io_result got = sys::read(file.get(), buffer.data() + kept, block_bytes);
        if (got.error != 0)
            throw io_failure("read", in.path_of(name), got.error);
        const std::size_t end = kept + got.bytes;
        std::size_t start = 0;
        for (;;) {
            const auto newline = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                                           buffer.begin() + static_cast<std::ptrdiff_t>(end), '\n');
            if (newline == buffer.begin() + static_cast<std::ptrdiff_t>(end))
                break;
            const auto at = static_cast<std::size_t>(newline - buffer.begin());
            const std::string_view line(buffer.data() + start, std::min(at - start, longest_file_line));
            if (!cutting && !each(without_cr(line)))
                return true;
            cutting = false;
            start = at + 1;
        }
        kept = end - start;
        if (got.bytes == 0) {
            if (kept > 0 && !cutting)
                each(without_cr({buffer.data() + start, kept}));
            return true;
        }
        if (kept >= longest_file_line) {
            // An overlong line: hand its first part on and pass over the rest.
            if (!cutting && !each(without_cr({buffer.data() + start, longest_file_line})))
                return true;
            cutting = true;
            kept = 0;
            continue;
        }
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(start),
                  buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
    }
}

}  // namespace njdeck
