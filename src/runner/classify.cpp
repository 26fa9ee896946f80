// What became of one NJOY run.
#include "runner/classify.h"

#include "deck/deck_template.h"
#include "text/text_lines.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace njdeck {
namespace {

// A word of lower-case ASCII letters, as NJOY's module names are.
constexpr bool is_lower_word(std::string_view word)
{
    // all_of holds for an empty word too, hence the separate test.
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A deck line that opens a module: its name, " / " and a comment.
constexpr std::string_view module_of(std::string_view line)
{
    // Without " / " find gives npos, so the name is the whole line and the size test below rejects
    // it; "moder / x" gives "moder".
    const std::string_view name = line.substr(0, line.find(" / "));
    return name.size() < line.size() && is_lower_word(name) ? name : std::string_view{};
}

// Counted at compile time, since it is the size of the array below; both passes ask module_of, so
// the array is filled exactly.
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
// A template that gains or loses a module stops the build here, because class_of measures every
// run against this count.
static_assert(module_count == 13);

// The text without its leading and trailing blanks, TABs and CRs.
std::string_view stripped_white_space(std::string_view text)
{
    // A text of white space alone must return early, since substr from npos would throw. For "  ab
    // " first is 2 and the last kept place 3, so the length is 3 + 1 - 2 = 2.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// This mark is looked for anywhere in a line and ends just before the routine's name; the runtime
// mark below counts only at the start of a line.
constexpr std::string_view njoy_error_mark = "***error in ";
constexpr std::string_view runtime_error_mark = "Fortran runtime error: ";

// glibc's last word before it aborts: "double free or corruption (out)", "free(): ...".
bool is_abort_message(std::string_view text)
{
    return text.starts_with("double free") || text.starts_with("free(): ") ||
           text.starts_with("malloc(): ") || text.starts_with("corrupted ");
}

// " ***error in findf*** mat 126 mf 0 mt  0 not on tape  20": its message, or "error in
// ROUTINE" when it has none.
std::string njoy_error_message(std::string_view line, std::size_t at)
{
    // For the line above, rest begins "findf*** mat 126": routine_end is 5, and the message starts
    // at 5 + 3 = 8. Without a closing "***" the whole rest counts as the routine and the message
    // falls back to "error in" and that text.
    std::string_view rest = line.substr(at + njoy_error_mark.size());
    const std::size_t routine_end = rest.find("***");
    const std::string_view routine = rest.substr(0, routine_end);
    rest = routine_end == std::string_view::npos ? std::string_view{} : rest.substr(routine_end + 3);
    std::string message(stripped_white_space(rest));
    if (message.empty())
        message = "error in " + std::string(routine);
    return message;
}

// "Fortran runtime error: End of file", with the unit and file of the line before it:
// "At line 852 of file endf.f90 (unit = 20, file = 'tape20')".
std::string runtime_error_message(std::string_view line, std::string_view before)
{
    // Cuts by the mark's length without looking for it, so the caller must have checked that the
    // line starts with the mark.
    std::string message(stripped_white_space(line.substr(runtime_error_mark.size())));
    // Only a line before it that starts with "At line " lends its unit: the example gives "End of
    // file (unit = 20, file = 'tape20')". Otherwise the message stands alone.
    const std::size_t unit =
        before.starts_with("At line ") ? before.find(" (unit") : std::string_view::npos;
    if (unit != std::string_view::npos) {
        message += ' ';
        message += stripped_white_space(before.substr(unit));
    }
    return message;
}

}  // namespace

std::string_view module_line(std::string_view line)
{
    // Exactly one leading blank is taken off; a second one would become part of the name and fail
    // the lower-case test. " moder...  0.0s" gives "moder", a view into the caller's line.
    if (!line.starts_with(' '))
        return {};
    line.remove_prefix(1);
    const std::string_view name = line.substr(0, line.find("..."));
    return name.size() < line.size() && is_lower_word(name) ? name : std::string_view{};
}

std::span<const std::string_view> deck_modules() { return template_modules; }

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

void terminal_watch::take_module(std::string_view name)
{
    // Stores at most module_count + 1 names, 14 for 13 modules, so that output repeating module
    // lines without end does not grow the memory; module_lines_ still counts them all.
    if (modules_.size() <= module_count)
        modules_.emplace_back(name);
    ++module_lines_;
    last_module_ = name;
}

void terminal_watch::take(std::string_view line)
{
    // The cut comes first, so that before_ and the messages kept from a line are bounded too; a
    // mark beyond the cut is not seen.
    line = line.substr(0, line_bytes);
    // Done before the error tests, so that an error is filed under the latest module line.
    if (const std::string_view name = module_line(line); !name.empty())
        take_module(name);
    // Only the first NJOY error is kept, with the module current at that moment; later module
    // lines do not change it.
    if (!njoy_error_.found)
        if (const std::size_t at = line.find(njoy_error_mark); at != std::string_view::npos)
            njoy_error_ = {last_module_, njoy_error_message(line, at), true};
    if (!runtime_error_.found && line.starts_with(runtime_error_mark))
        runtime_error_ = {last_module_, runtime_error_message(line, before_), true};
    // The empty text serves as "none yet", as an abort message is never empty; the first one
    // stays.
    if (abort_message_.empty())
        if (const std::string_view text = stripped_white_space(line); is_abort_message(text))
            abort_message_ = text;
    // Set last, because runtime_error_message above still needs the previous line here.
    before_ = line;
}

run_class terminal_watch::of_status(const njoy_end& end) const
{
    // NJOY's own error line goes before a Fortran runtime error when the output has both; with
    // neither, the message is the bare status, such as "exit status 3".
    if (njoy_error_.found)
        return {class_names::njoy_error(), njoy_error_.module, njoy_error_.message};
    if (runtime_error_.found)
        return {class_names::runtime_error(), last_module_, runtime_error_.message};
    return {class_names::njoy_error(), last_module_, "exit status " + std::to_string(end.status)};
}

run_class terminal_watch::class_of(const njoy_end& end,
                                   std::span<const std::string> missing_tapes) const
{
    // The order decides the class when several things hold: the time bound goes before a signal, a
    // signal before the exit status, and the output tapes count only for a run that ended with
    // status 0 and all its modules.
    if (end.timed_out)
        return {class_names::timeout_after(end.timeout_seconds), last_module_, {}};
    if (end.signal != 0)
        return {class_names::killed_by(end.signal), last_module_, abort_message_};
    if (end.status != 0)
        return of_status(end);
    // Status 0 alone is not enough: the module lines must be the template's, in number and order.
    // A run that stops after 12 gives "NJOY ended after 12 of the 13 modules".
    if (module_lines_ != module_count ||
        !std::equal(modules_.begin(), modules_.end(), template_modules.begin(), template_modules.end()))
        return {class_names::njoy_error(), last_module_,
                "NJOY ended after " + std::to_string(module_lines_) + " of the " +
                    std::to_string(module_count) + " modules"};
    // Only the first missing tape is named, however many there are.
    if (!missing_tapes.empty())
        return {class_names::output_missing(missing_tapes.front()), {}, {}};
    return {class_names::ok(), {}, {}};
}

run_class classify_run(const njoy_end& end, std::string_view terminal,
                       std::span<const std::string> missing_tapes)
{
    // Feeds the same watch that takes lines as they come, so a whole output and a streamed one get
    // the same class.
    terminal_watch watch;
    each_line(terminal, [&](std::string_view line) {
        watch.take(line);
        return true;
    });
    return watch.class_of(end, missing_tapes);
}

}  // namespace njdeck
