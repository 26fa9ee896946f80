// The command-line arguments.
#include "main/options.h"

#include <algorithm>
#include <array>
#include <cstdint>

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
    else if (word == "--njoy")
        parsed.njoy.enabled = true;
    else if (word == "--plan")
        parsed.njoy.plan_only = true;
    else if (word == "--slurm")
        parsed.njoy.slurm = true;
    else if (word == "--list")
        parsed.writes_list = true;
    else
        return false;
    return true;
}

constexpr unsigned most_jobs = 1000;
constexpr unsigned most_seconds = 1'000'000;

// A whole number from 1 to most, or 0 when the text is none.
unsigned whole_number(std::string_view text, unsigned most)
{
    unsigned value = 0;
    if (text.empty() || text.size() > 7)
        return 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= most ? value : 0;
}

constexpr unsigned most_mib = 1u << 23;  // 8 TiB

// A memory size for --mem: a whole number of MiB, or of GiB with a G after it; 0 when the
// text is none.
std::uint64_t memory_mib(std::string_view text)
{
    const bool gib = text.ends_with('G');
    if (gib || text.ends_with('M'))
        text.remove_suffix(1);
    const std::uint64_t number = whole_number(text, gib ? most_mib >> 10 : most_mib);
    return gib ? number << 10 : number;
}

// A switch that takes the next argument as its value: what it takes, as the refusal says,
// how its text is read (0 when it is none), and where the number goes.
struct valued_switch {
    std::string_view word;
    std::string_view takes;
    std::uint64_t (*read)(std::string_view text);
    void (*store)(njoy_options& options, std::uint64_t number);
};

constexpr std::array valued_switches = {
    valued_switch{"--jobs", "a whole number of runs from 1 to 1000",
                  [](std::string_view text) -> std::uint64_t { return whole_number(text, most_jobs); },
                  [](njoy_options& options, std::uint64_t number) { options.jobs = static_cast<unsigned>(number); }},
    valued_switch{"--timeout", "a whole number of seconds from 1 to 1000000",
                  [](std::string_view text) -> std::uint64_t { return whole_number(text, most_seconds); },
                  [](njoy_options& options, std::uint64_t number) {
                      options.timeout_seconds = static_cast<double>(number);
                  }},
    valued_switch{"--mem", "a memory size in MiB (4096) or GiB (4G)", memory_mib,
                  [](njoy_options& options, std::uint64_t number) { options.memory_mib = number; }},
};

const valued_switch* valued_switch_named(std::string_view word)
{
    const auto* found = std::find_if(valued_switches.begin(), valued_switches.end(),
                                     [word](const valued_switch& valued) { return valued.word == word; });
    return found == valued_switches.end() ? nullptr : found;
}

// The switch's value, the argument after it, which the loop then skips.
void take_value(const valued_switch& valued, std::span<const char* const> arguments, std::size_t& i,
                parsed_arguments& parsed)
{
    const bool given = i + 1 < arguments.size();
    const std::string_view value = given ? std::string_view(arguments[++i]) : std::string_view{};
    const std::uint64_t number = given ? valued.read(value) : 0;
    if (number == 0)
        parsed.refused = {diag::option_value, value, valued.word, valued.takes};
    else
        valued.store(parsed.njoy, number);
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

constexpr std::string_view sigz_switch = "--sigz";

// --sigz VALUES: the values read as a block's sigma-zero record is, refused (79) unless a
// checked run takes them without a word.
void take_sigz(std::span<const char* const> arguments, std::size_t& at, parsed_arguments& parsed)
{
    const bool given = at + 1 < arguments.size();
    const std::string_view text = given ? std::string_view(arguments[++at]) : std::string_view{};
    const std::optional<list_sigz> sigz = given ? read_list_sigz(text) : std::nullopt;
    if (sigz)
        parsed.sigz = *sigz;
    else
        parsed.refused = {diag::option_value, text, sigz_switch, list_sigz_takes};
}

// What a refusal of --list beside another mode, or of --sigz without --list, shows; empty
// when the arguments go together. The switches as given, before they imply others.
std::string_view list_mode_refusal(const parsed_arguments& parsed, bool sigz_given)
{
    if (!parsed.writes_list)
        return sigz_given ? "--sigz without --list" : "";
    if (parsed.run.dry_run)
        return "--dry-run with --list";
    if (parsed.njoy.plan_only)
        return "--plan with --list";
    if (parsed.njoy.slurm)
        return "--slurm with --list";
    if (parsed.njoy.enabled)
        return "--njoy with --list";
    if (parsed.run.check)
        return "--check with --list";
    if (parsed.list)
        return "--list with a FILE";
    return "";
}

}  // namespace

parsed_arguments parse_arguments(std::span<const char* const> arguments)
{
    parsed_arguments parsed;
    bool switches_ended = false;
    bool sigz_given = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view word = arguments[at];
        if (!switches_ended && word == "--") {
            switches_ended = true;
        } else if (const valued_switch* valued = switches_ended ? nullptr : valued_switch_named(word)) {
            take_value(*valued, arguments, at, parsed);
        } else if (!switches_ended && word == sigz_switch) {
            sigz_given = true;
            take_sigz(arguments, at, parsed);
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
    if (const std::string_view refusal = list_mode_refusal(parsed, sigz_given);
        !parsed.refused && !refusal.empty())
        parsed.refused = {diag::unknown_option, refusal};
    parsed.njoy.enabled = parsed.njoy.enabled || parsed.njoy.plan_only || parsed.njoy.slurm;
    parsed.run.check = parsed.run.check || parsed.run.dry_run || parsed.njoy.enabled;
    return parsed;
}

std::string_view version_text() { return "njdeck " NJDECK_VERSION "\n"; }

}  // namespace njdeck
