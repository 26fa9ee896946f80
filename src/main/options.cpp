// The command-line switches.
#include "main/options.h"

namespace njdeck {

parsed_arguments parse_arguments(std::span<const char* const> arguments)
{
    parsed_arguments parsed;
    for (const char* argument : arguments) {
        const std::string_view word = argument;
        if (!word.starts_with("--"))
            continue;
        if (word == "--check")
            parsed.run.check = true;
        else if (word == "--dry-run")
            parsed.run.dry_run = true;
        else if (word == "--help")
            parsed.help = true;
        else if (word == "--version")
            parsed.version = true;
        else if (parsed.unknown.empty())
            parsed.unknown = word;
    }
    return parsed;
}

std::string_view version_text() { return "njdeck " NJDECK_VERSION "\n"; }

}  // namespace njdeck
