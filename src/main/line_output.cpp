// Fixed-buffer lines and the one write loop of standard error.
#include "main/line_output.h"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace njdeck {

void line_builder::put(std::string_view text)
{
    for (const char c : text)
        put(c);
}

void line_builder::put_number(std::uint_least32_t value, std::size_t width)
{
    // digits10 is one short of the longest value: 9 for 32 bits, while 4294967295 has 10 digits.
    char digits[std::numeric_limits<std::uint_least32_t>::digits10 + 1];
    std::size_t first = sizeof digits;
    // Digits come out lowest first, so the buffer fills from its end; testing after the body gives
    // 0 its one digit.
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put_right({digits + first, sizeof digits - first}, width);
}

void line_builder::put_right(std::string_view text, std::size_t width)
{
    // Text of width or more gets no padding and is passed on whole.
    for (std::size_t i = text.size(); i < width; ++i)
        put(' ');
    put(text);
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure, as retrying might never end; errno need not
        // be set then.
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
    // Cutting the text here keeps the buffer's last place for the line end.
    builder.put(text.substr(0, max_line_chars));
    builder.put('\n');
    return write_all(fd, builder.text());
}

}  // namespace njdeck
