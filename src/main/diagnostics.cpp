// The diagnostic catalogue and the failure and normal ends of a run.
#include "main/diagnostics.h"

#include "main/line_output.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace njdeck {

namespace {

enum class severity : int { info = 0, warning = 4, error = 8, severe = 12, unrecoverable = 16 };

// Templates are stored in capitals. Words between [ and ] keep their capitals; every other
// letter, inserted texts included, is written in lower case, and then the first character of
// the line in upper case. {unit} and {detail} mark where the unit designation and the
// detail text go.
struct catalogue_entry {
    diag number;
    severity level;
    std::string_view text;
};

constexpr std::array<catalogue_entry, 6> catalogue = {{
    {diag::endfile, severity::severe,
     "AN ENDFILE RECORD WAS DETECTED IN A [READ] STATEMENT (UNIT={unit})."},
    {diag::io_error, severity::severe, "AN [I/O] ERROR WAS DETECTED ({detail}, UNIT={unit})."},
    {diag::invalid_value, severity::error,
     "AN INVALID VALUE WAS DETECTED IN A [READ] STATEMENT (RECORD={detail}, UNIT={unit})."},
    {diag::too_many_sigz, severity::error,
     "THE NUMBER OF SIGMA-ZERO VALUES EXCEEDS 10 (RECORD={detail}, UNIT={unit})."},
    {diag::directory, severity::error,
     "AN [I/O] STATEMENT CANNOT BE EXECUTED FOR A DIRECTORY (UNIT={unit})."},
    {diag::bad_file_name, severity::error,
     "THE VALUE OF THE [FILE] SPECIFIER IN AN [OPEN] STATEMENT IS INVALID (UNIT={unit})."},
}};

// Where the unit designation and the detail text go in a template.
constexpr std::string_view unit_place = "{unit}";
constexpr std::string_view detail_place = "{detail}";

int status_so_far = 0;

const catalogue_entry& entry_of(diag number)
{
    return *std::find_if(catalogue.begin(), catalogue.end(),
                         [number](const catalogue_entry& e) { return e.number == number; });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void put_lower(line_builder& line, std::string_view text)
{
    for (const char c : text)
        line.put(lower(c));
}

// When the template goes on with place: puts the inserted text in lower case and takes place
// off the template.
bool put_insert(line_builder& line, std::string_view& text, std::string_view place,
                std::string_view inserted)
{
    if (!text.starts_with(place))
        return false;
    put_lower(line, inserted);
    text.remove_prefix(place.size());
    return true;
}

[[noreturn]] void end_process() { ::_exit(status_so_far); }

}  // namespace

int severity_code(diag number) { return static_cast<int>(entry_of(number).level); }

std::size_t unit_designation(int unit, char* out)
{
    assert(unit >= 0);
    line_builder designation({out, 12});
    designation.put_number(static_cast<std::uint_least32_t>(unit), 2);
    return designation.used();
}

std::size_t compose_message(diag number, int unit, std::string_view detail, char* out,
                            std::size_t out_size)
{
    char unit_text[12];
    const std::string_view unit_view(unit_text, unit_designation(unit, unit_text));
    line_builder line({out, out_size});
    bool marked = false;
    std::string_view text = entry_of(number).text;
    while (!text.empty()) {
        if (put_insert(line, text, unit_place, unit_view) ||
            put_insert(line, text, detail_place, detail))
            continue;
        const char c = text.front();
        if (c == '[' || c == ']')
            marked = c == '[';
        else
            line.put(marked ? c : lower(c));
        text.remove_prefix(1);
    }
    if (line.used() > 0)
        out[0] = upper(out[0]);
    return line.used();
}

std::size_t compose_location(std::uint_least32_t line_number, std::string_view routine,
                             char* out, std::size_t out_size)
{
    line_builder line({out, out_size});
    line.put(" Error occurs at or near line ");
    line.put_number(line_number);
    line.put(" of ");
    line.put(routine);
    return line.used();
}

std::size_t io_error_detail(std::string_view call, int error, char* out, std::size_t out_size)
{
    line_builder detail({out, out_size});
    detail.put("system call=");
    detail.put(call);
    detail.put(", errno=");
    detail.put_number(static_cast<std::uint_least32_t>(error));
    const std::string_view message = std::strerror(error);
    if (!message.empty() && !message.starts_with("Unknown error")) {
        detail.put(", system message=\"");
        detail.put(message);
        detail.put('"');
    }
    return detail.used();
}

void raise_diagnostic(diag number, int unit, std::string_view detail, call_site at)
{
    char line[max_line_chars];
    const std::size_t message_length = compose_message(number, unit, detail, line, sizeof line);
    write_line(STDERR_FILENO, {line, message_length});
    const std::size_t location_length =
        compose_location(at.line, main_routine_name, line, sizeof line);
    write_line(STDERR_FILENO, {line, location_length});
    status_so_far = std::max(status_so_far, severity_code(number));
    end_process();
}

void end_run() { end_process(); }

void raise_input_diagnostic(diag number, std::uint64_t record, call_site at)
{
    char detail[24];
    const auto end = std::to_chars(detail, detail + sizeof detail, record).ptr;
    raise_diagnostic(number, input_unit, {detail, static_cast<std::size_t>(end - detail)}, at);
}

void raise_io_error(int unit, std::string_view call, int error, call_site at)
{
    char detail[256] = {};
    const std::size_t length = io_error_detail(call, error, detail, sizeof detail);
    raise_diagnostic(diag::io_error, unit, {detail, length}, at);
}

}  // namespace njdeck
