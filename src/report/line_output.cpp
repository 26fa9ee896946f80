// Fixed-buffer lines and the one write loop of standard error.
#include "report/line_output.h"

#include <cerrno>
#include <unistd.h>

namespace njdeck {

void line_builder::put(std::string_view text)
{
    for (const char c : text)
        put(c);
}

void line_builder::put_number(std::uint_least32_t value, std::size_t width)
{
    put_right(decimal_text(value).text(), width);
}

void line_builder::put_right(std::string_view text, std::size_t width)
{
    for (std::size_t i = text.size(); i < width; ++i)
        put(' ');
    put(text);
}

void decimal_text::set(std::uint64_t magnitude, bool negative)
{
    first_ = chars_.size();
    do {
        chars_[--first_] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        chars_[--first_] = '-';
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool write_line(int fd, std::string_view text)
{
    char line[max_line_chars + 1];
    line_builder builder(line);
    builder.put(text.substr(0, max_line_chars));
    builder.put('\n');
    return write_all(fd, builder.text());
}

}  // namespace njdeck
