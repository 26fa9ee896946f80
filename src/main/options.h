// The command-line arguments: the switches --check, --dry-run, --help (or -h) and --version,
// --tapes DIR (or --tapes=DIR, any number of times), and at most one FILE, the material list,
// "-" for standard input. "--" ends the switches: every argument after it is a FILE, whatever
// it begins with.
#pragma once

#include "deck/material_listing.h"
#include "deck/run.h"
#include "report/diagnostics.h"
#include "runner/njoy_options.h"

#include <optional>
#include <span>
#include <string_view>

namespace njdeck {

// An argument that is refused: an unknown option (56), --tapes without a folder (56, shown
// as "--tapes without a folder"), a second FILE (67), or an option's value that cannot be
// used (79: option names the option, takes what it takes).
struct refused_argument {
    diag why;
    std::string_view argument;
    std::string_view option = {};
    std::string_view takes = {};
};

struct parsed_arguments {
    run_options run;
    njoy_options njoy;
    bool help = false;
    bool version = false;
    bool writes_list = false;  // --list: the material list of the tapes onto standard output
    list_sigz sigz;            // --sigz: the sigma-zero values of that list's blocks
    std::optional<std::string_view> list;  // the FILE as given
    std::optional<refused_argument> refused;

    bool reads_standard_input() const { return !list || *list == "-"; }
};

// Switches in any order and any number of times. Arguments are taken from left to right up
// to the first one refused. --dry-run implies --check: a dry run is a check that touches
// nothing. --njoy implies --check, and --plan and --slurm imply --njoy; --jobs, --timeout,
// --mem and --sigz take the next argument as their value. --list reads no list and writes
// no deck: beside --check, --dry-run, --njoy (or a switch that implies it) or a FILE it is
// refused (56, shown as "--check with --list", "--list with a FILE"), and so is --sigz
// without it ("--sigz without --list").
parsed_arguments parse_arguments(std::span<const char* const> arguments);

// "njdeck " and the project's version, with a line end: the --version text.
std::string_view version_text();

// The --help text, which the manual's OPTIONS section repeats.
inline constexpr std::string_view usage_text =
    "njdeck - write one NJOY input deck per material block\n"
    "\n"
    "Usage: njdeck [--check] [--dry-run] [--tapes DIR]... [FILE]\n"
    "       njdeck --list --tapes DIR... [--sigz VALUES]\n"
    "       njdeck --njoy [--tapes DIR]... [--jobs N] [--timeout S] [--plan] [FILE]\n"
    "       njdeck --njoy --slurm [--mem SIZE] [--njoy's options] [FILE]\n"
    "       njdeck --help | --version\n"
    "\n"
    "Reads material blocks from FILE, or from standard input when there is no\n"
    "FILE or it is -, and writes the deck of each block, named after its key\n"
    "(KEY.nji), into the current folder.\n"
    "\n"
    "  --check     also report every warning about the input, and end with a\n"
    "              line that counts the blocks, decks and warnings\n"
    "  --dry-run   check the input as --check does, but create, open, change\n"
    "              or remove no file\n"
    "  --tapes DIR index the ENDF-6 tapes in DIR and the folders below it\n"
    "              (any number of times); --check then checks each block's\n"
    "              material numbers and label against its tapes\n"
    "  --list      write onto standard output a material list of the neutron\n"
    "              evaluations in the tapes folders (--tapes), one block each,\n"
    "              for njdeck to read; no deck is written\n"
    "  --sigz VALUES\n"
    "              the sigma-zero values of the blocks of --list, in barns,\n"
    "              separated by commas (default: 1e10)\n"
    "  --njoy      also run NJOY over the decks with ninja: the processed files\n"
    "              go into lib/, the logs into log/, and a table of the runs\n"
    "              onto standard output\n"
    "  --jobs N    run at most N NJOY runs at once (default: the cores, fewer\n"
    "              when the memory would not hold them)\n"
    "  --timeout S stop an NJOY run after S seconds (default: no bound)\n"
    "  --plan      write build.ninja for --njoy, but run nothing\n"
    "  --slurm     run the NJOY runs as Slurm job arrays (slurm/njdeck.sbatch)\n"
    "              instead of with ninja, and wait for them; with --plan, write\n"
    "              the arrays' files and submit nothing\n"
    "  --mem SIZE  ask Slurm for SIZE of memory for each NJOY run, in MiB\n"
    "              (4096) or GiB (4G), instead of the estimate\n"
    "  -h, --help  print a usage text and exit\n"
    "  --version   print the version and exit\n"
    "  --          end the options: an argument after it is the FILE, whatever\n"
    "              it begins with\n"
    "\n"
    "Exit status: 0 done, 4 warnings, 8 error, 12 severe error.\n"
    "See man njdeck (in the source tree: man -l docs/njdeck.1) for the input\n"
    "format, the diagnostics and the warnings.\n";

}  // namespace njdeck
