// What became of one NJOY run.
#include "runner/classify.h"

#include "deck/deck_template.h"
#include "runner/text_lines.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <iterator>

namespace njdeck {
namespace {

// A deck line that opens a module: its name, " / " and a comment.
constexpr std::string_view module_of(std::string_view line)
{
    const std::string_view name = line.substr(0, line.find(" / "));
    return name.size() < line.size() && is_lower_word(name) ? name : std::string_view{};
}

constexpr std::size_t module_count = static_cast<std::size_t>(
    std::count_if(std::begin(deck_template), std::end(deck_template),
                  [](std::string_view line) { return !module_of(line).empty(); }));

constexpr std::array<std::string_view, module_count> template_modules = [] {
    std::array<std::string_view, module_count> names{};
    std::size_t n = 0;
    for (const std::string_view line : deck_template)
        if (const std::string_view name = module_of(line); !name.empty())
            names.at(n++) = name;
    return names;
}();
static_assert(module_count == 13);

constexpr std::array<output_tape, 5> tapes = {{{"tape27", ".ace"},
                                               {"tape28", ".xsdir"},
                                               {"tape31", ".gendf"},
                                               {"tape43", ".photon.gendf"},
                                               {"tape44", ".matxs"}}};

std::string_view without_blanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

struct found_line {
    std::string module;     // the last module line before it
    std::string message;
    bool found = false;
};

// " ***error in findf*** mat 126 mf 0 mt  0 not on tape  20": its routine and its message.
found_line njoy_error(std::string_view terminal)
{
    constexpr std::string_view mark = "***error in ";
    found_line result;
    std::string module;
    each_line(terminal, [&](std::string_view line) {
        if (const std::string_view name = module_line(line); !name.empty())
            module = name;
        const std::size_t at = line.find(mark);
        if (at == std::string_view::npos)
            return true;
        std::string_view rest = line.substr(at + mark.size());
        const std::size_t routine_end = rest.find("***");
        const std::string_view routine = rest.substr(0, routine_end);
        rest = routine_end == std::string_view::npos ? std::string_view{}
                                                     : rest.substr(routine_end + 3);
        result = {module, std::string(without_blanks(rest)), true};
        if (result.message.empty())
            result.message = "error in " + std::string(routine);
        return false;
    });
    return result;
}

// "Fortran runtime error: End of file", with the unit and file of the line before it:
// "At line 852 of file endf.f90 (unit = 20, file = 'tape20')".
found_line runtime_error(std::string_view terminal)
{
    constexpr std::string_view mark = "Fortran runtime error: ";
    found_line result;
    std::string_view before;
    each_line(terminal, [&](std::string_view line) {
        if (line.starts_with(mark)) {
            result.message = std::string(without_blanks(line.substr(mark.size())));
            const std::size_t unit = before.starts_with("At line ") ? before.find(" (unit")
                                                                  : std::string_view::npos;
            if (unit != std::string_view::npos) {
                result.message += ' ';
                result.message += without_blanks(before.substr(unit));
            }
            result.found = true;
            return false;
        }
        before = line;
        return true;
    });
    return result;
}

// glibc's last word before it aborts: "double free or corruption (out)", "free(): ...".
std::string abort_message(std::string_view terminal)
{
    std::string message;
    each_line(terminal, [&](std::string_view line) {
        const std::string_view text = without_blanks(line);
        if (text.starts_with("double free") || text.starts_with("free(): ") ||
            text.starts_with("malloc(): ") || text.starts_with("corrupted ")) {
            message = text;
            return false;
        }
        return true;
    });
    return message;
}

std::string last_module(std::string_view terminal)
{
    const std::vector<std::string> run = modules_run(terminal);
    return run.empty() ? std::string{} : run.back();
}

std::string seconds_text(double seconds)
{
    const auto whole = static_cast<long long>(seconds);
    return static_cast<double>(whole) == seconds ? std::to_string(whole) : std::to_string(seconds);
}

run_class of_status(const njoy_end& end, std::string_view terminal)
{
    if (const found_line error = njoy_error(terminal); error.found)
        return {"njoy error", error.module, error.message};
    if (const found_line error = runtime_error(terminal); error.found)
        return {"runtime error", last_module(terminal), error.message};
    return {"njoy error", last_module(terminal), "exit status " + std::to_string(end.status)};
}

}  // namespace

std::span<const std::string_view> deck_modules() { return template_modules; }

std::string_view module_line(std::string_view line)
{
    if (!line.starts_with(' '))
        return {};
    line.remove_prefix(1);
    const std::string_view name = line.substr(0, line.find("..."));
    return name.size() < line.size() && is_lower_word(name) ? name : std::string_view{};
}

std::span<const output_tape> output_tapes() { return tapes; }

std::string run_class::line() const
{
    std::string text = name;
    if (!module.empty())
        text += " in " + module;
    if (!message.empty())
        text += ": " + message;
    return text;
}

std::vector<std::string> modules_run(std::string_view terminal)
{
    std::vector<std::string> names;
    each_line(terminal, [&](std::string_view line) {
        if (const std::string_view name = module_line(line); !name.empty())
            names.emplace_back(name);
        return true;
    });
    return names;
}

std::string signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGABRT: return "SIGABRT";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGXCPU: return "SIGXCPU";
    default: return "signal " + std::to_string(signal_number);
    }
}

run_class classify_run(const njoy_end& end, std::string_view terminal,
                       std::span<const std::string> missing_tapes)
{
    if (end.timed_out)
        return {"timeout after " + seconds_text(end.timeout_seconds) + " s", last_module(terminal), {}};
    if (end.signal != 0)
        return {"killed by " + signal_name(end.signal), last_module(terminal),
                abort_message(terminal)};
    if (end.status != 0)
        return of_status(end, terminal);
    const std::vector<std::string> run = modules_run(terminal);
    if (!std::equal(run.begin(), run.end(), template_modules.begin(), template_modules.end()))
        return {"njoy error", run.empty() ? std::string{} : run.back(),
                "NJOY ended after " + std::to_string(run.size()) + " of the " +
                    std::to_string(module_count) + " modules"};
    if (!missing_tapes.empty())
        return {"output missing: " + missing_tapes.front(), {}, {}};
    return {"ok", {}, {}};
}

}  // namespace njdeck
