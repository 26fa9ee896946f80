// A text from the input or a file name as a diagnostic or a warning shows it: each control
// character and each byte above 127 becomes \xHH (two upper-case hex digits), so that a line
// on standard error holds printable ASCII only; every other byte stands as it is.
#pragma once

#include "report/line_output.h"

#include <string_view>

namespace njdeck {

// Puts the byte's code as two upper-case hex digits.
void put_hex(line_builder& line, char byte);

// Puts text into the line, each such byte as \xHH.
void put_shown(line_builder& line, std::string_view text);

// The text cut to its first most bytes, followed by "..." when it was longer, then shown as
// put_shown does.
void put_shown_cut(line_builder& line, std::string_view text, std::size_t most);

}  // namespace njdeck
