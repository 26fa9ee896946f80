// The command-line arguments.
#include "main/options.h"

namespace njdeck {
namespace {

bool is_switch_word(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Takes one switch; false when it names none.
bool take_switch(std::string_view word, parsed_arguments& parsed)
{
    if (word == "--check")
        parsed.run.check = true;
    else if (word == "--dry-run")
        parsed.run.dry_run = true;
    else if (word == "--help" || word == "-h")
        parsed.help = true;
    else if (word == "--version")
        parsed.version = true;
    else
        return false;
    return true;
}

}  // namespace

parsed_arguments parse_arguments(std::span<const char* const> arguments)
{
    parsed_arguments parsed;
    bool switches_ended = false;
    for (const char* argument : arguments) {
        const std::string_view word = argument;
        if (!switches_ended && word == "--") {
            switches_ended = true;
        } else if (!switches_ended && is_switch_word(word)) {
            if (!take_switch(word, parsed))
                parsed.refused = {diag::unknown_option, word};
        } else if (parsed.list) {
            parsed.refused = {diag::second_list, word};
        } else {
            parsed.list = word;
        }
        if (parsed.refused)
            break;
    }
    parsed.run.check = parsed.run.check || parsed.run.dry_run;
    return parsed;
}

std::string_view version_text() { return "njdeck " NJDECK_VERSION "\n"; }

}  // namespace njdeck
