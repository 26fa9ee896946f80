// The diagnostic catalogue and the failure and normal ends of a run.
#include "main/diagnostics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace njdeck {

// Turns a diagnostic number into a message line and a location line on standard error, and ends
// the process with the matching exit status. raise_diagnostic looks up the catalogue entry,
// expands its template into a fixed buffer, writes both lines and raises the status; it then
// leaves through end_process, as end_run does. The status and the end flag are shared state of
// these functions. The call site recorded in current_statement is separate: raise_diagnostic takes
// its line number from its own argument.
statement_trace current_statement;

namespace {

// The values are used directly as exit statuses and rise with gravity, so that std::max keeps the
// worst.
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

// Every diag value needs an entry here, because entry_of dereferences the search result without
// testing for a miss. A new entry also changes the array size.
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

constexpr std::size_t line_chars = 1024;

int status_so_far = 0;
// Set by end_process alone, just before the process exits.
bool end_begun = false;

const catalogue_entry& entry_of(diag number)
{
    return *std::find_if(catalogue.begin(), catalogue.end(),
                         [number](const catalogue_entry& e) { return e.number == number; });
}

// Converts ASCII letters only and does not depend on the locale; other bytes pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends to a fixed buffer; what does not fit is dropped.
class line_builder {
public:
    line_builder(char* out, std::size_t size) : out_(out), size_(size) {}
    void put(char c)
    {
        // Keeps used_ within size_, so a text that is too long is cut off. No terminating null is
        // written: callers rely on used() for the length.
        if (used_ < size_)
            out_[used_++] = c;
    }
    void put_lower(std::string_view text)
    {
        for (const char c : text)
            put(lower(c));
    }
    void put_text(std::string_view text)
    {
        for (const char c : text)
            put(c);
    }
    void put_number(std::uint_least32_t value)
    {
        // A 32-bit value has at most 10 digits, so the conversion cannot run out of room and its
        // error code is not looked at.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        put_text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    void capitalise_first()
    {
        if (used_ > 0)
            out_[0] = upper(out_[0]);
    }
    std::size_t used() const { return used_; }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace

// The length must not exceed line_chars, as the local buffer has room for just the line feed
// beyond that. Copying lets text and line feed go out in one call when the write is complete.
void write_error_line(const char* text, std::size_t length)
{
    char line[line_chars + 1];
    std::copy_n(text, length, line);
    line[length] = '\n';
    std::size_t done = 0;
    // There are length + 1 bytes to write. With length 5, a first write of 4 bytes leaves 2 for
    // the next turn, and done reaches 6.
    while (done <= length) {
        const ssize_t n = ::write(STDERR_FILENO, line + done, length + 1 - done);
        // A write of zero bytes would not advance done, so it ends the loop just as an error does.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

namespace {

// _exit runs no destructors or exit handlers and flushes no stdio buffers, so whatever must reach
// a file has to be written before this call.
[[noreturn]] void end_process()
{
    end_begun = true;
    ::_exit(status_so_far);
}

}  // namespace

int severity_code(diag number) { return static_cast<int>(entry_of(number).level); }

std::size_t unit_designation(int unit, char* out)
{
    std::size_t used = 0;
    if (unit >= 0 && unit <= 9)
        out[used++] = ' ';
    // The end of the room is fixed at 12 characters from out, whatever the caller passes. The
    // longest int, a sign and ten digits, takes 11.
    const auto end = std::to_chars(out + used, out + 12, unit).ptr;
    return static_cast<std::size_t>(end - out);
}

// Makes one pass over the template. For endfile and unit 5 it gives "An endfile record was
// detected in a READ statement (unit= 5)."
std::size_t compose_message(diag number, int unit, std::string_view detail, char* out,
                            std::size_t out_size)
{
    char unit_text[12];
    const std::string_view unit_view(unit_text, unit_designation(unit, unit_text));
    line_builder line(out, out_size);
    bool marked = false;
    const std::string_view text = entry_of(number).text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == ']') {
            // The brackets only switch the case rule and are not written themselves.
            marked = c == '[';
        } else if (text.substr(i).starts_with("{unit}")) {
            line.put_lower(unit_view);
            // Together with the loop's own increment this skips the six characters of the
            // placeholder; the detail branch skips eight in the same way.
            i += 5;
        } else if (text.substr(i).starts_with("{detail}")) {
            line.put_lower(detail);
            i += 7;
        } else {
            line.put(marked ? c : lower(c));
        }
    }
    line.capitalise_first();
    return line.used();
}

std::size_t compose_location(std::uint_least32_t line_number, std::string_view routine,
                             char* out, std::size_t out_size)
{
    line_builder line(out, out_size);
    line.put_text(" Error occurs at or near line ");
    line.put_number(line_number);
    line.put_text(" of ");
    line.put_text(routine);
    return line.used();
}

std::size_t io_error_detail(std::string_view call, int error, char* out, std::size_t out_size)
{
    line_builder detail(out, out_size);
    detail.put_text("system call=");
    detail.put_text(call);
    detail.put_text(", errno=");
    detail.put_number(static_cast<std::uint_least32_t>(error));
    const std::string_view message = std::strerror(error);
    // "Unknown error" is what the C library returns for a number it has no text for, so it is left
    // out as if empty.
    if (!message.empty() && !message.starts_with("Unknown error")) {
        detail.put_text(", system message=\"");
        detail.put_text(message);
        detail.put('"');
    }
    return detail.used();
}

int exit_status() { return status_so_far; }

bool ending() { return end_begun; }

void raise_diagnostic(diag number, int unit, std::string_view detail, call_site at)
{
    char line[line_chars];
    // One buffer serves both lines, because write_error_line is done with the text when it
    // returns.
    write_error_line(line, compose_message(number, unit, detail, line, sizeof line));
    write_error_line(line, compose_location(at.line, main_routine_name, line, sizeof line));
    // Must come before end_process, which exits with this value. An io_error raises 0 to 12.
    status_so_far = std::max(status_so_far, severity_code(number));
    end_process();
}

// The status is raised only in raise_diagnostic, which does not return, so a run that gets here
// exits with 0.
void end_run() { end_process(); }

}  // namespace njdeck
