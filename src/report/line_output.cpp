// Fixed-buffer lines and the one write loop of standard error.
#include "report/line_output.h"

#include "report/sys_lines.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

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

std::int64_t now_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

namespace {

// How a line's writes wait for fd: before each write, or only after one that would block
// (a non-blocking descriptor); with the deadline asked before each wait, and the signals
// that may change it let through only while it waits.
struct pacing {
    bool wait_first;
    deadline_source deadline;
    const sigset_t* wakers;
};

constexpr pacing unpaced{false, nullptr, nullptr};

// The time left until the deadline, for the wait: no_timeout when there is none, 0 once it
// has passed.
int left_ms(std::int64_t deadline)
{
    if (deadline == no_deadline)
        return sys_lines::no_timeout;
    return static_cast<int>(std::max<std::int64_t>(deadline - now_ms(), 0));
}

// Waits until fd takes output; false once the deadline has passed or the wait fails. A wait
// interrupted by a signal asks the deadline again and goes on.
bool wait_until_writable(int fd, const pacing& pace, const sigset_t* during_wait)
{
    for (;;) {
        const std::int64_t deadline = pace.deadline != nullptr ? pace.deadline() : no_deadline;
        const sys_lines::wait_result waited =
            sys_lines::wait_writable(fd, left_ms(deadline), during_wait);
        if (waited.outcome == sys_lines::wait_outcome::ready)
            return true;
        if (waited.outcome == sys_lines::wait_outcome::timed_out || waited.error != EINTR)
            return false;
    }
}

// The wakers are held back from before the deadline is asked until the wait lets them
// through, so that one arriving in between ends the wait instead of being missed by it.
bool wait_writable(int fd, const pacing& pace)
{
    if (pace.wakers == nullptr)
        return wait_until_writable(fd, pace, nullptr);
    sigset_t outside;
    ::sigprocmask(SIG_BLOCK, pace.wakers, &outside);
    const bool ready = wait_until_writable(fd, pace, &outside);
    ::sigprocmask(SIG_SETMASK, &outside, nullptr);
    return ready;
}

bool write_paced(int fd, std::string_view bytes, const pacing& pace)
{
    while (!bytes.empty()) {
        if (pace.wait_first && !wait_writable(fd, pace))
            return false;
        const sys_lines::write_result written = sys_lines::write(fd, bytes.data(), bytes.size());
        if (written.error == EINTR)
            continue;
        if (sys_lines::would_block(written.error)) {
            if (!pace.wait_first && !wait_writable(fd, pace))
                return false;
            continue;
        }
        if (written.error != 0 || written.bytes == 0)
            return false;
        bytes.remove_prefix(written.bytes);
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

bool write_all(int fd, std::string_view bytes) { return write_paced(fd, bytes, unpaced); }

bool write_line(int fd, std::string_view text)
{
    char line[max_line_chars + 1];
    return write_all(fd, as_line(text, line));
}

bool write_line_watching(int fd, std::string_view text, deadline_source deadline,
                         const sigset_t& wakers)
{
    char line[max_line_chars + 1];
    return write_paced(fd, as_line(text, line), {true, deadline, &wakers});
}

}  // namespace njdeck
