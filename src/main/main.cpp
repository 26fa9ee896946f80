// The program entry: fixes the process settings, then hands the run to the run driver.
#include "deck/material_listing.h"
#include "deck/run.h"
#include "main/fault_handler.h"
#include "main/interrupts.h"
#include "main/material_list.h"
#include "main/options.h"
#include "recio/byte_source.h"
#include "recio/sys.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "runner/njoy_mode.h"
#include "tapes/tape_index.h"

#include <cerrno>
#include <string>
#include <cfenv>
#include <unistd.h>

namespace {

// All floating-point exceptions masked (they give infinities, NaNs and rounded values),
// rounding to nearest. Doubles are computed with their own 53-bit significand on every
// target this builds for.
void fix_floating_point()
{
    std::fenv_t environment;
    std::feholdexcept(&environment);
    std::fesetround(FE_TONEAREST);
}

bool output_closed_at_start = false;

// A closed standard stream would hand its number to the next file opened, and a deck would
// then receive diagnostics or be read as input. Each closed one is taken by /dev/null: write
// only for the input too, so that reading it still fails as a closed input does. A closed
// standard output is remembered, so that --help and --version can say their text was lost.
void hold_standard_streams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!njdeck::sys::descriptor_closed(fd))
            continue;
        static_cast<void>(njdeck::sys::open_null_for_writing());
        if (fd == STDOUT_FILENO)
            output_closed_at_start = true;
    }
}

constexpr std::string_view terminal_hint =
    "njdeck reads the material blocks from standard input, here the terminal: type them and "
    "end with a line EOF, or run njdeck materials.txt.";

// --help, --version and --list's material list are the only output on standard output
// besides --njoy's table of the runs. A text that cannot be written ends like any other
// failed write, with diagnostic 22 for unit 6.
[[noreturn]] void print_and_exit(std::string_view text)
{
    if (output_closed_at_start)
        njdeck::raise_unlocated_io_error(njdeck::output_unit, "write", EBADF);
    errno = 0;
    if (!njdeck::write_all(STDOUT_FILENO, text))
        njdeck::raise_unlocated_io_error(njdeck::output_unit, "write", errno != 0 ? errno : EIO);
    ::_exit(0);
}

[[noreturn]] void raise_refused_value(const njdeck::refused_argument& refused)
{
    // A value that is missing has no text at all.
    std::string shown = "nothing";
    if (refused.argument.data() != nullptr) {
        shown.assign(1, '\'');
        shown.append(refused.argument);
        shown.push_back('\'');
    }
    njdeck::raise_unlocated(njdeck::diag::option_value, {{"{option}", refused.option, true},
                                                        {"{takes}", refused.takes},
                                                        {"{arg}", shown, true}});
}

// The arguments are settled before anything is read or any file is touched: a refused one
// is refused even beside --help, and --help wins over --version.
njdeck::parsed_arguments take_arguments(int argc, char** argv)
{
    auto parsed = njdeck::parse_arguments(
        {argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)});
    if (parsed.refused && parsed.refused->why == njdeck::diag::option_value)
        raise_refused_value(*parsed.refused);
    if (parsed.refused)
        njdeck::raise_refused_argument(parsed.refused->why, parsed.refused->argument);
    if (parsed.help)
        print_and_exit(njdeck::usage_text);
    if (parsed.version)
        print_and_exit(njdeck::version_text());
    return parsed;
}

// The line after the location line of a failure of --list: the tape folder or file that
// could not be read.
struct list_end_lines final : njdeck::end_lines {
    njdeck::tape_failure failure;

    std::size_t failure_context(njdeck::diag number, int unit, char* out,
                                std::size_t out_size) const override
    {
        return failure.compose_line(number, unit, out, out_size);
    }
    std::size_t closing_line(char*, std::size_t) const override { return 0; }
};

// --list: the material list of the tapes onto standard output, and the end of the process
// with status 0, or 4 after a warning.
[[noreturn]] void write_the_list(const njdeck::parsed_arguments& arguments)
{
    if (arguments.run.tape_folders.empty())
        njdeck::raise_unlocated(njdeck::diag::njoy_needs,
                                {{"{mode}", "--list"},
                                 {"{what}", "the folders of the ENDF tapes"},
                                 {"{how}", "give them with --tapes DIR"}});
    if (output_closed_at_start)
        njdeck::raise_unlocated_io_error(njdeck::output_unit, "write", EBADF);
    static list_end_lines lines;
    njdeck::set_end_lines(lines);
    const njdeck::tape_index index =
        njdeck::tape_index::of_folders(arguments.run.tape_folders, lines.failure);
    njdeck::write_material_list(index, arguments.sigz, STDOUT_FILENO);
    njdeck::end_process({});
}

// Someone who typed "njdeck" alone would otherwise wait on a silent terminal.
void tell_a_terminal_where_input_comes_from(int list)
{
    if (njdeck::sys::terminal(list))
        static_cast<void>(njdeck::write_line(STDERR_FILENO, terminal_hint));
}

// The NJOY runs over the decks: the run's tapes (indexed once, for the checks too) and NJOY
// and ninja found before any deck is written.
void take_njoy_runner(njdeck::material_run& run, const njdeck::parsed_arguments& arguments)
{
    if (run.tapes() == nullptr)
        njdeck::raise_unlocated(njdeck::diag::njoy_needs,
                                {{"{what}", "the folders of the ENDF tapes"},
                                 {"{how}", "give them with --tapes DIR"}});
    static njdeck::njoy_run runner(arguments.njoy, *run.tapes(), arguments.run.tape_folders);
    run.hand_decks_to(runner);
}

}  // namespace

// Sanitizer builds keep the sanitizers' own reports of a fault.
constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

int main(int argc, char** argv)
{
    fix_floating_point();
    hold_standard_streams();
    njdeck::take_child_ends();
    njdeck::run_runner_mode(argc, argv);
    njdeck::parsed_arguments arguments = take_arguments(argc, argv);
    // After the standard streams are held, so that the handler's set-up cannot take them.
    if (!sanitized)
        njdeck::install_fault_handler();
    // Before the list is opened, so that a stop signal ends a wait for a FIFO's writer and
    // every end of a checked run from here on closes with its tally.
    njdeck::install_stop_handlers();
    if (arguments.writes_list)
        write_the_list(arguments);
    arguments.run.hands_decks_on = arguments.njoy.enabled && !arguments.run.dry_run;
    njdeck::material_run run(arguments.run);
    if (arguments.run.hands_decks_on)
        take_njoy_runner(run, arguments);
    const int list = njdeck::open_material_list(arguments);
    tell_a_terminal_where_input_comes_from(list);
    static njdeck::fd_source input(list);
    run.read(input);
}
