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

constexpr std::string_view tapes_switch = "--tapes";
// What a refusal shows for --tapes without a folder, or with an empty one.
constexpr std::string_view tapes_without_folder = "--tapes without a folder";

// --tapes DIR or --tapes=DIR; false when the word is neither. at is moved past a separate
// DIR.
bool take_tapes(std::span<const char* const> arguments, std::size_t& at, parsed_arguments& parsed)
{
    const std::string_view word = arguments[at];
    std::optional<std::string_view> folder;
    if (word == tapes_switch) {
        if (at + 1 < arguments.size())
            folder = arguments[++at];
    } else if (word.starts_with(tapes_switch) && word.substr(tapes_switch.size()).starts_with('=')) {
        folder = word.substr(tapes_switch.size() + 1);
    } else {
        return false;
    }
    if (folder && !folder->empty())
        parsed.run.tape_folders.emplace_back(*folder);
    else
        parsed.refused = {diag::unknown_option, tapes_without_folder};
    return true;
}

}  // namespace

parsed_arguments parse_arguments(std::span<const char* const> arguments)
{
    parsed_arguments parsed;
    bool switches_ended = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view word = arguments[at];
        if (!switches_ended && word == "--") {
            switches_ended = true;
        } else if (!switches_ended && is_switch_word(word)) {
            if (!take_tapes(arguments, at, parsed) && !take_switch(word, parsed))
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
