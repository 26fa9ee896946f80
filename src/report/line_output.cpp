// Fixed-buffer lines and the one write loop of standard error.
#include "report/line_output.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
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

namespace {

std::int64_t now_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// The time left until the deadline, for poll: -1 (no bound) when there is none.
int left_ms(std::int64_t deadline)
{
    if (deadline < 0)
        return -1;
    return static_cast<int>(std::max<std::int64_t>(deadline - now_ms(), 0));
}

// Waits until fd takes output; false once the deadline has passed or poll fails.
bool wait_writable(int fd, std::int64_t deadline)
{
    pollfd output{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&output, 1, left_ms(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// EWOULDBLOCK is EAGAIN on Linux; written apart, as the byte source does, for systems where
// it is not.
bool would_block(int error)
{
    if (error == EAGAIN)
        return true;
    return error == EWOULDBLOCK;
}

// With a deadline, each write waits first until fd takes output, so that a full pipe cannot
// hold it up; a write that would block (a non-blocking descriptor) waits and writes again.
bool write_until(int fd, std::string_view bytes, std::int64_t deadline)
{
    while (!bytes.empty()) {
        if (deadline >= 0 && !wait_writable(fd, deadline))
            return false;
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && would_block(errno)) {
            if (!wait_writable(fd, deadline))
                return false;
            continue;
        }
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string_view as_line(std::string_view text, std::span<char, max_line_chars + 1> out)
{
    line_builder builder(out);
    builder.put(text.substr(0, max_line_chars));
    builder.put('\n');
    return builder.text();
}

}  // namespace

bool write_all(int fd, std::string_view bytes) { return write_until(fd, bytes, -1); }

bool write_line(int fd, std::string_view text)
{
    char line[max_line_chars + 1];
    return write_all(fd, as_line(text, line));
}

bool write_line_within(int fd, std::string_view text, int bound_ms)
{
    char line[max_line_chars + 1];
    return write_until(fd, as_line(text, line), now_ms() + bound_ms);
}

}  // namespace njdeck
