// ASCII classification and letter case, whatever the locale: bytes above 127 are no letters,
// digits or control characters here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace njdeck {

constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool ascii_letter(char c) { return ascii_upper_letter(c) || ascii_lower_letter(c); }
constexpr bool ascii_control(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code < 32 || code == 127;
}
// From the blank to the tilde: neither a control character nor above 127.
constexpr bool ascii_printable(char c) { return c >= ' ' && c <= '~'; }
constexpr int digit_value(char c) { return c - '0'; }

// How many characters at the start of text are of the class (ascii_digit, ascii_letter).
template <class character_class>
constexpr std::size_t leading_count(std::string_view text, character_class is)
{
    return static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), is) - text.begin());
}
constexpr std::size_t leading_digits(std::string_view text) { return leading_count(text, ascii_digit); }

constexpr char ascii_lower(char c)
{
    return ascii_upper_letter(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c)
{
    return ascii_lower_letter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same bytes once the letter case of ASCII letters is set aside.
constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_upper(x) == ascii_upper(y);
           });
}

}  // namespace njdeck
