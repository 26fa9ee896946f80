// Text field operations: trimmed length, blank-padded assignment, left and right adjustment,
// padded comparison and strr.
#include "text/text_field.h"

#include <algorithm>
#include <cassert>

namespace njdeck {
namespace {

// The two work fields of strr, shared by all its calls.
text_field<strr_work_chars> strr_in;
// adjust_left may not read and write the same characters, so strr needs this second field to
// receive the shifted text.
text_field<strr_work_chars> strr_out;

// Only the asserts call this, so a build with NDEBUG leaves it without a caller; the attribute
// keeps that from raising a warning.
[[maybe_unused]] bool overlaps(std::span<const char> a, std::string_view b)
{
    return !a.empty() && !b.empty() && a.data() < b.data() + b.size() &&
           b.data() < a.data() + a.size();
}

std::size_t leading_blanks(std::string_view field)
{
    const auto first = field.find_first_not_of(blank);
    return first == std::string_view::npos ? field.size() : first;
}

// The first non-blank character of rest, as a padded-comparison result against a blank.
int against_blanks(std::string_view rest, int sign)
{
    const std::size_t first = rest.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return 0;
    // Blanks in the longer value's tail equal the padding, so its first other byte decides.
    // Comparing "AB" with "ABC" gives -1 * (67 - 32) = -35. A byte below 32 turns the sign round:
    // a zero byte there would give +32.
    return sign * (static_cast<unsigned char>(rest[first]) - static_cast<unsigned char>(blank));
}

}  // namespace

std::size_t trimmed_length(std::string_view field)
{
    const auto last = field.find_last_not_of(blank);
    return last == std::string_view::npos ? 0 : last + 1;
}

void assign_padded(std::span<char> dst, std::string_view src)
{
    assert(!overlaps(dst, src));
    const std::size_t copied = std::min(dst.size(), src.size());
    std::copy_n(src.begin(), copied, dst.begin());
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(copied), dst.end(), blank);
}

void adjust_left(std::span<char> dst, std::string_view src)
{
    assert(dst.size() >= src.size() && !overlaps(dst, src));
    const std::size_t lead = leading_blanks(src);
    const std::size_t kept = lead == src.size() ? src.size() : src.size() - lead;
    const std::size_t moved = src.size() - kept;
    // For "  ab " lead is 2, so kept is 3 and moved is 2: "ab " is copied and two blanks follow.
    // Characters of dst past src.size() keep their values.
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(moved), kept, dst.begin());
    std::fill_n(dst.begin() + static_cast<std::ptrdiff_t>(kept), moved, blank);
}

void adjust_right(std::span<char> dst, std::string_view src)
{
    assert(dst.size() >= src.size() && !overlaps(dst, src));
    const std::size_t trimmed = trimmed_length(src);
    // " ab  " has a trimmed length of 3: two blanks go in front and " ab" follows, so the leading
    // blank stays part of the text.
    const std::size_t kept = trimmed == 0 ? src.size() : trimmed;
    const std::size_t moved = src.size() - kept;
    std::fill_n(dst.begin(), moved, blank);
    std::copy_n(src.begin(), kept, dst.begin() + static_cast<std::ptrdiff_t>(moved));
}

int compare_padded(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (a.size() < b.size())
        return against_blanks(b.substr(common), -1);
    return against_blanks(a.substr(common), 1);
}

// The + 1 holds only while the definition of strr starts on the very next line; anything put
// between the two makes the number wrong.
const std::uint_least32_t strr_body_line = __LINE__ + 1;
std::size_t strr(std::span<char> field)
{
    assign_padded(strr_in, std::string_view(field.data(), field.size()));
    adjust_left(strr_out, strr_in);
    assign_padded(field, strr_out);
    return trimmed_length(std::string_view(field.data(), field.size()));
}

}  // namespace njdeck
