// The command-line switches: --check, --dry-run, --help and --version. Arguments that do not
// begin with "--" are not switches and change nothing.
#pragma once

#include "deck/run.h"

#include <span>
#include <string_view>

namespace njdeck {

struct parsed_arguments {
    run_options run;
    bool help = false;
    bool version = false;
    std::string_view unknown;  // the first argument that begins with "--" and is no switch
};

// Any order, any switch more than once.
parsed_arguments parse_arguments(std::span<const char* const> arguments);

// "njdeck " and the project's version, with a line end: the --version text.
std::string_view version_text();

// The --help text, which the manual's OPTIONS section repeats.
inline constexpr std::string_view usage_text =
    "njdeck - write one NJOY input deck per material block\n"
    "\n"
    "Usage: njdeck [--check] [--dry-run] < materials.txt\n"
    "       njdeck --help | --version\n"
    "\n"
    "Reads material blocks from standard input and writes the deck of each\n"
    "block, named after its key (KEY.nji), into the current folder.\n"
    "\n"
    "  --check     also report every warning about the input, and end with a\n"
    "              line that counts the blocks, decks and warnings\n"
    "  --dry-run   read and check the input, but create, open, change or\n"
    "              remove no file\n"
    "  --help      print a usage text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 done, 4 warnings, 8 error, 12 severe error.\n"
    "See man njdeck for the input format, the diagnostics and the warnings.\n";

}  // namespace njdeck
