// One template line around the placeholder PLACEHOLDER, parsed as the deck template is. It
// builds when the placeholder names a field; otherwise the parser stops the build.
#include "deck/template_parse.h"

#include <string_view>

namespace {

constexpr std::string_view lines[] = {"'" PLACEHOLDER " from KESTAE-2.1'/"};
constexpr auto parsed = njdeck::parse_template(lines);
static_assert(parsed[0].count == 3 && parsed[0].pieces[1].what == njdeck::template_field::label);

}  // namespace
