// The lines of a file in a run's folder.
#include "runner/file_lines.h"

#include "recio/sys.h"
#include "text/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

namespace njdeck {
namespace {

constexpr std::size_t block_bytes = std::size_t{256} << 10;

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
        std::string_view rest(buffer.data(), kept + got.bytes);
        while (const std::optional<std::string_view> line = take_whole_line(rest)) {
            if (!cutting && !each(without_cr(line->substr(0, longest_file_line))))
                return true;
            cutting = false;
        }
        kept = rest.size();
        if (got.bytes == 0) {
            if (kept > 0 && !cutting)
                each(without_cr(rest));
            return true;
        }
        if (kept >= longest_file_line) {
            // An overlong line: hand its first part on and pass over the rest.
            if (!cutting && !each(without_cr(rest.substr(0, longest_file_line))))
                return true;
            cutting = true;
            kept = 0;
            continue;
        }
        // The unfinished line moves to the buffer's start (std::copy may not copy onto itself).
        if (rest.data() != buffer.data())
            std::copy(rest.begin(), rest.end(), buffer.begin());
    }
}

}  // namespace njdeck
