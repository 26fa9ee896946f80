// The checks of a checked run that look at the input as a whole.
#include "deck/input_checks.h"

#include "report/compressed_data.h"
#include "report/line_output.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace njdeck {
namespace {

// What the first bytes of an input say it is when it is text saved as UTF-16 without a byte
// order mark (every other byte a zero byte), or nothing.
std::string_view utf16_kind(std::string_view start)
{
    constexpr std::size_t looked_at = 64;
    const std::string_view pairs = start.substr(0, std::min(start.size(), looked_at) & ~std::size_t{1});
    constexpr std::size_t fewest_pairs = 2;
    if (pairs.size() < 2 * fewest_pairs)
        return {};
    bool even_zero = true;
    bool odd_zero = true;
    bool even_text = true;
    bool odd_text = true;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        even_zero = even_zero && pairs[i] == '\0';
        odd_zero = odd_zero && pairs[i + 1] == '\0';
        even_text = even_text && pairs[i] != '\0';
        odd_text = odd_text && pairs[i + 1] != '\0';
    }
    if ((odd_zero && even_text) || (even_zero && odd_text))
        return "every other byte is a zero byte, as in UTF-16 saved without a byte order mark";
    return {};
}

// Warning 93 when the first bytes say the input is no text: a compressed file, or UTF-16
// saved without a byte order mark. True when it was given.
bool check_not_text(record_reader& reader, warning_tally& warnings)
{
    const std::string_view start = reader.input_start_bytes();
    std::array<char, max_line_chars> chars{};
    line_builder what(chars);
    if (const compressed_format* format = compressed_format_of(start); format != nullptr) {
        what.put("it begins as ");
        what.put(format->kind);
        what.put(", which ");
        what.put(format->unpack);
        what.put(" unpacks");
    } else {
        what.put(utf16_kind(start));
    }
    if (what.used() == 0)
        return false;
    warnings.warn(diag::not_text, 1, {{"{what}", what.text()}});
    return true;
}

}  // namespace

bool check_input_start(record_reader& reader, warning_tally& warnings)
{
    if (!reader.begins_with_utf16_mark())
        return check_not_text(reader, warnings);
    warnings.warn(diag::utf16_mark, 1);
    return false;
}

void check_after_end_marker(byte_source& input, record_reader& reader, std::uint64_t end_record,
                            warning_tally& warnings)
{
    if (input.terminal())
        return;
    const int bound = input.regular_file() ? 0 : quiet_input_bound_ms;
    if (const std::uint64_t other = reader.next_end_marker_record(bound); other != 0)
        warnings.warn(diag::after_end_marker, end_record, {{"{other}", decimal_text(other).text()}});
}

}  // namespace njdeck
