// Text fields: fixed-length byte values padded with blanks on the right, and the operations
// on them. The blank is the byte 32 and no other; a zero byte is an ordinary character.
// Every operation takes explicit lengths through views; source and destination never overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

inline constexpr char blank = ' ';

// A text field of N characters. It starts as blanks and has no terminator.
template <std::size_t N>
constexpr std::array<char, N> blank_filled()
{
    std::array<char, N> filled{};
    filled.fill(blank);
    return filled;
}

template <std::size_t N>
struct text_field {
    std::array<char, N> chars = blank_filled<N>();

    static constexpr std::size_t size() { return N; }
    std::span<char> span() { return chars; }
    std::string_view view() const { return {chars.data(), N}; }
    operator std::span<char>() { return chars; }
    operator std::string_view() const { return view(); }
};

// Position (from 1) of the last non-blank character; 0 for an empty or all-blank field.
std::size_t trimmed_length(std::string_view field);

// The text of a field without its trailing blanks: its first trimmed_length characters.
inline std::string_view trimmed_text(std::string_view field)
{
    return field.substr(0, trimmed_length(field));
}

// The text of a field without its leading and trailing blanks.
constexpr std::string_view stripped(std::string_view field)
{
    const std::size_t first = field.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    return field.substr(first, field.find_last_not_of(blank) + 1 - first);
}

// A trimmed length used as the length of a piece of text: signed lengths below 0 become 0.
constexpr std::size_t clamp_length(long long length)
{
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

// Copies src into dst, cut to dst's length or filled out with blanks to it. An empty dst is
// left untouched.
void assign_padded(std::span<char> dst, std::string_view src);

// dst[0, src.size()) receives src with its leading blanks moved to the end. dst must hold at
// least src.size() characters; an empty src changes nothing.
void adjust_left(std::span<char> dst, std::string_view src);

// dst[0, src.size()) receives src with its trailing blanks moved to the front.
void adjust_right(std::span<char> dst, std::string_view src);

// 0 when a and b are equal once the shorter is filled out with blanks; otherwise the byte
// difference (unsigned bytes) at the first position where the filled-out values differ.
int compare_padded(std::string_view a, std::string_view b);

inline constexpr std::size_t strr_work_chars = 80;

// Left-justifies the field in place through two shared work fields of strr_work_chars and
// returns its trimmed length. Characters beyond the 80th are lost (they become blanks). Not
// reentrant.
std::size_t strr(std::span<char> field);

// The line strr begins on. strr knows nothing of the fault trace; a caller that records strr
// as running names this line for a fault inside it.
extern const std::uint_least32_t strr_body_line;

}  // namespace njdeck
