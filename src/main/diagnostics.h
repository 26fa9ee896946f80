// The diagnostic catalogue, the message and location lines, and the two ends of a run that
// code outside the fault handler can reach: the normal end and the failure end.
#pragma once

#include "main/call_site.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace njdeck {

// Catalogue numbers of the diagnostics this program raises.
enum class diag : int {
    endfile = 21,          // the input ended during a read (severity S)
    io_error = 22,         // a platform call failed (S); detail names the call and errno
    invalid_value = 41,    // a value on an input record cannot be converted (E); detail = record
    too_many_sigz = 42,    // the sigma-zero count exceeds the list's capacity (E); detail = record
    directory = 72,        // the deck file name denotes a directory (E)
    bad_file_name = 102,   // the deck file name is refused by the separator rule (E)
};

// Unit numbers that diagnostics name.
inline constexpr int input_unit = 5;
inline constexpr int deck_unit = 1;

// Name of the program's main routine in location lines.
inline constexpr std::string_view main_routine_name = "njdeck";

// Severity code (0, 4, 8, 12 or 16) of a catalogue entry.
int severity_code(diag number);

// The message line of a diagnostic, without a line end: the catalogue template with the
// unit designation and the detail text put in, after the letter-case rule (everything lower
// case but the words the template marks, then the first character upper case). Writes at
// most out.size() characters and returns how many it wrote.
std::size_t compose_message(diag number, int unit, std::string_view detail, char* out,
                            std::size_t out_size);

// " 5" for units 0 to 9, the plain decimal digits otherwise. Returns the characters written
// into out (room for 12 is always enough).
std::size_t unit_designation(int unit, char* out);

// " Error occurs at or near line {line} of {routine}" without a line end.
std::size_t compose_location(std::uint_least32_t line, std::string_view routine, char* out,
                             std::size_t out_size);

// Where the main routine is, for the fault handler's location lines: every call into the
// reader, the deck writer and strr records its call site here before it does anything else.
// strr_line is 0 outside strr.
struct statement_trace {
    volatile std::sig_atomic_t main_line = 0;
    volatile std::sig_atomic_t strr_line = 0;
};
extern statement_trace current_statement;

inline void note_call(call_site at)
{
    current_statement.main_line = static_cast<std::sig_atomic_t>(at.line);
}

// The detail text of diagnostic 22 for a failed platform call: "system call=" and the call's
// name, ", errno=" and the number, and ", system message=" with the platform's text for it
// between double quotes (left out when the platform has none). Returns the characters written.
std::size_t io_error_detail(std::string_view call, int error, char* out, std::size_t out_size);

// Writes the text and a line feed to standard error with write(2) alone, so that a signal
// handler may call it; at most 1024 characters. A failed write is passed over.
void write_error_line(const char* text, std::size_t length);

// The process's exit status so far: raised by diagnostics, never lowered.
int exit_status();

// The failure end: writes the message line and (for every catalogue entry) one location line
// naming the main routine at the call site, raises the exit status to the entry's severity
// and ends the process. Never returns.
[[noreturn]] void raise_diagnostic(diag number, int unit, std::string_view detail,
                                   call_site at = call_site::here());

// The normal end: nothing is written; the process ends with the exit status (0).
[[noreturn]] void end_run();

// Set once the end sequence of any of the ends has begun.
bool ending();

}  // namespace njdeck
