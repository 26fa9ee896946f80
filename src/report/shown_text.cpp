// Texts from the input as standard error shows them.
#include "report/shown_text.h"

#include "report/ascii.h"

namespace njdeck {
namespace {

// Text goes byte by byte into the caller's line_builder, escaped or as it is, and a cut text takes
// the same path once shortened.
constexpr std::string_view hex_digits = "0123456789ABCDEF";

bool shown_as_code(char c) { return ascii_control(c) || static_cast<unsigned char>(c) > 127; }

}  // namespace

void put_hex(line_builder& line, char byte)
{
    // Made unsigned so that the shift cannot yield a negative index: byte 0xE9 gives 14 and 9,
    // shown as E9.
    const auto code = static_cast<unsigned char>(byte);
    line.put(hex_digits[code >> 4]);
    line.put(hex_digits[code & 0xF]);
}

void put_shown(line_builder& line, std::string_view text)
{
    for (const char c : text) {
        if (!shown_as_code(c)) {
            line.put(c);
            continue;
        }
        line.put("\\x");
        put_hex(line, c);
    }
}

void put_shown_cut(line_builder& line, std::string_view text, std::size_t most)
{
    // most counts bytes of the input, before escapes lengthen them.
    put_shown(line, text.substr(0, most));
    if (text.size() > most)
        line.put("...");
}

}  // namespace njdeck
