// Lines for standard error and the console, composed in fixed buffers and written through
// the ground floor's call layer (report/sys_lines.h): write(2), and a wait (ppoll) where a
// line must keep a deadline or a descriptor would block. The diagnostics and the fault
// handler both write this way; everything here is async-signal-safe, so the fault handler
// may use it inside its signal handler.
#pragma once

#include <array>
#include <csignal>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace njdeck {

// Longest line write_line writes; the rest of a longer one is dropped.
inline constexpr std::size_t max_line_chars = 1024;

// Appends to a fixed buffer; what does not fit is dropped. No allocation, no library calls.
class line_builder {
public:
    explicit line_builder(std::span<char> out) : out_(out) {}

    void put(char c)
    {
        if (used_ < out_.size())
            out_[used_++] = c;
    }
    void put(std::string_view text);
    // The decimal digits of value, right-justified in width characters.
    void put_number(std::uint_least32_t value, std::size_t width = 0);
    // text right-justified in width characters.
    void put_right(std::string_view text, std::size_t width);

    std::string_view text() const { return {out_.data(), used_}; }
    std::size_t used() const { return used_; }

private:
    std::span<char> out_;
    std::size_t used_ = 0;
};

// The decimal digits of an integer, with a minus sign when it is negative, held for as long
// as the object lives. The one digit formatter of standard error's lines; it calls nothing.
class decimal_text {
public:
    template <std::integral T>
    explicit decimal_text(T value)
    {
        if constexpr (std::is_signed_v<T>)
            set(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value),
                value < 0);
        else
            set(value, false);
    }
    std::string_view text() const { return {chars_.data() + first_, chars_.size() - first_}; }

private:
    void set(std::uint64_t magnitude, bool negative);

    std::array<char, 21> chars_{};  // the 20 digits of the largest magnitude and a sign
    std::size_t first_ = 0;
};

// Writes all bytes to fd, again after EINTR and after a short write, and after waiting in
// poll where a non-blocking descriptor would block; false once a write fails or takes
// nothing.
bool write_all(int fd, std::string_view bytes);

// Writes text (cut to max_line_chars) followed by a line feed in one write_all.
bool write_line(int fd, std::string_view text);

// A time by which a line is to be written, in milliseconds of the monotonic clock (now_ms),
// or no_deadline.
inline constexpr std::int64_t no_deadline = -1;
std::int64_t now_ms();

// Gives the deadline a line's writing must keep now. Asked again before every wait, so that
// a bound can begin while a line waits.
using deadline_source = std::int64_t (*)();

// The same as write_line, but each write first waits until fd takes output, so that no write
// can block; given up (false) once fd has not taken the whole line by the deadline that
// `deadline` gives. The signals in `wakers` (those that may change the deadline) are let
// through only while it waits, so that one arriving at any moment ends that wait and the
// deadline is asked again.
bool write_line_watching(int fd, std::string_view text, deadline_source deadline,
                         const sigset_t& wakers);

}  // namespace njdeck
