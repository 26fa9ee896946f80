// The diagnostic catalogue, the message and location lines, the exit status so far, and the
// one end of a run that code outside the fault handler reaches: the normal end, the failure
// end and the end by a stop signal all go through end_process.
#pragma once

#include "report/call_site.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace njdeck {

// Catalogue numbers of the diagnostics this program raises.
enum class diag : int {
    endfile = 21,          // the input ended during a read (severity S)
    io_error = 22,         // a platform call failed (S); detail names the call and errno
    invalid_value = 41,    // a value on an input record cannot be converted (E); detail = record
    too_many_sigz = 42,    // the sigma-zero count exceeds the list's capacity {most} (E); detail = record
    long_text = 43,        // a key, label or MATXS name value longer than its field (W)
    source_tag_rest = 44,  // text after column 10 of the source tag's record (W)
    deck_replaced = 45,    // a deck name already written in this run (W)
    matn_range = 46,       // a material number outside 1 to 9999 (W)
    no_sigz = 47,          // a sigma-zero count below 1 (W)
    sigz_not_positive = 48,  // a sigma-zero field that is not a positive finite number (W)
    sigz_order = 49,       // two sigma-zero fields not in decreasing order (W)
    sigz_first = 50,       // the first sigma-zero field is not 1.E+10 (W)
    record_rest = 51,      // a free-format record holds more than its read takes (W)
    last_record = 52,      // the block's skipped last record is not blank (W)
    beryllium_case = 53,   // label and source tag are the beryllium case but for case (W)
    long_mxname = 54,      // a MATXS name longer than 6 characters (W)
    control_char = 55,     // a text field holds a control character (W)
    unknown_option = 56,   // a command-line option that is not known (E), no location line
    nothing_given = 57,    // a free-format read leaves a field as it was (W)
    apostrophe = 58,       // a label, source tag or MATXS name holds an apostrophe (W)
    quoted_source_tag = 59,  // the source tag begins with a quote (W)
    element_symbol = 60,   // the label's symbol is not that of its Z (W)
    matn_of_element = 61,  // the neutron material number is not one of the label's Z (W)
    matg_of_element = 62,  // the photo-atomic material number is not the label's Z's (W)
    not_ascii = 63,        // a key, label, source tag or MATXS name holds a byte above 127 (W)
    utf16_mark = 64,       // the input begins with a UTF-16 byte order mark (W)
    eof_like_key = 65,     // a key like an end marker that does not end the run (W)
    after_end_marker = 66,  // another end marker after the one that ends the run (W)
    second_list = 67,      // a second material list argument (E), no location line
    // The deck files' one-step replace.
    written_in_place = 68,  // an existing deck written in place, not replaced in one step (W)
    not_processed = 76,    // a block's material that --njoy does not process, and why (W)
    shared_zaid = 77,      // two blocks' tapes give their ACE files one ZAID (W)
    njoy_needs = 78,       // --njoy lacks a program or the tapes it needs (E), no location line
    option_value = 79,     // an option's value that cannot be used (E), no location line
    // The second round of --check's warnings (W), 80 on.
    beryllium_near = 80,   // label and source tag are beryllium and JEFF-3.0 in another spelling
    sigz_rounded = 81,     // a sigma-zero value that the deck's one-digit form changes
    slash_cut = 82,        // a slash right after a label or MATXS name ends it
    source_tag_sign = 83,  // the source tag ends with a slash or holds a comment sign
    thermal_mat = 84,      // a neutron material number of a thermal-scattering law material
    hidden_deck = 85,      // a key gives a deck name that begins with a dot
    mxname_twice = 86,     // a MATXS name another block has already
    key_of_other = 87,     // a numeric key that is another block's neutron material number
    other_decks = 88,      // the folder holds .nji files that the list does not name
    source_tag_comma = 89,  // the source tag holds a comma
    label_z = 90,          // the label's Z disagrees with its symbol and both numbers
    sigz_exponents = 91,   // sigma-zero values that look like exponents of ten
    long_quote = 92,       // a quoted text that runs over more than one record
    not_text = 93,         // the input is not text (compressed, UTF-16 without a mark)
    mxname_as_sigz = 94,   // the last sigma-zero value looks like the MATXS name
    // A --njoy run's folder, programs and tapes, and its one run at a time.
    njoy_refused = 95,     // --njoy cannot run with a folder or program as it is (E), no location
    others_can_write = 96,  // a folder above, a tape or a program other users can write (W)
    narrowed = 97,         // a folder of the run that its group or others could write (W)
    run_running = 98,      // another run holds the folder's lock (E), no location line
    no_lock = 99,          // the folder's file system cannot lock (W)
    many_tape_entries = 100,  // the walk of the tape folders met more entries than it should (W)
    directory = 72,        // the deck file name denotes a directory (E)
    neutron_tape = 73,     // no neutron tape, or more than one, holds the neutron MAT (W)
    neutron_tape_za = 74,  // the neutron tape's ZA or LISO is not the label's (W)
    photo_atomic_tape = 75,  // no photo-atomic tape, or several, or one of another ZA (W)
    bad_file_name = 102,   // the deck file name is refused by the separator rule (E)
    // A block's tape that NJOY cannot read as it stands (W): not processed.
    tape_without_tpid = 110,      // its first line is the MF1/MT451 head
    lines_before_tpid = 111,      // lines stand before its TPID line
    head_mat_not_sections = 112,  // its MF1/MT451 head's MAT is not its sections'
    compressed_tape = 113,        // a file under the tape folders is compressed data (W)
    unreadable_tape_files = 114,  // files or folders under the tape folders unreadable (W),
                                  // on no record
    // The material list that --list writes from the tapes (W), no location line.
    list_mat_twice = 120,    // two neutron tapes of one MAT that differ: both left out
    list_nuclide_twice = 121,  // two neutron tapes of one nuclide under two MATs: both left out
    list_photo_twice = 122,  // two photo-atomic tapes of the material's Z: left out
    list_no_photo = 123,     // no photo-atomic tape of Z (up to 99): 100 Z written
    list_no_photo_high = 124,  // no photo-atomic tape of Z (100 on): left out
    list_no_element = 125,   // a neutron tape's ZA of no element: left out
    list_long_label = 126,   // the label does not fit its 9 characters: left out
    list_unreadable_tape = 127,  // a tape NJOY cannot read as it stands: left out
};

// A text put into a message line at its place, such as {record}. A text from the input or a
// file name (a key, a label, a token, an option) is shown with put_shown's \xHH codes.
struct message_insert {
    std::string_view place;
    std::string_view text;
    bool from_input = false;
};

// Unit numbers that diagnostics name.
inline constexpr int input_unit = 5;
inline constexpr int deck_unit = 1;
inline constexpr int output_unit = 6;

// Name of the program's main routine in location lines.
inline constexpr std::string_view main_routine_name = "njdeck";

// Whether the catalogue has an entry of that number: every number of diag has one.
bool in_catalogue(diag number);

// Severity code (0, 4, 8, 12 or 16) of a catalogue entry.
int severity_code(diag number);

// The message line of a diagnostic, without a line end: the catalogue template with the
// unit designation and the detail text put in. Entries up to 42, 72 and 102 follow the
// letter-case rule (everything lower case, inserted texts included, but the words the
// template marks, then the first character upper case); the others are written as they
// stand, their inserted texts too. Writes at most out_size characters and returns how many
// it wrote.
std::size_t compose_message(diag number, int unit, std::string_view detail, char* out,
                            std::size_t out_size);

// The same with named inserts: each place in the template, such as {record}, gets the text
// of the insert that names it; {unit} gets the unit designation.
std::size_t compose_message(diag number, int unit, std::initializer_list<message_insert> inserts,
                            char* out, std::size_t out_size);
std::size_t compose_message(diag number, int unit, std::span<const message_insert> inserts,
                            char* out, std::size_t out_size);

// " 5" for units 0 to 9, the plain decimal digits otherwise; unit is 0 or more. Returns the
// characters written into out (room for 12 is always enough).
std::size_t unit_designation(int unit, char* out);

// What a location line says of its routine: that the failure occurs there, or that the
// routine below it was called from there.
enum class location_lead : std::uint8_t { occurs, called_from };

// " Error occurs at or near line {line} of {routine}" (" Called from or near line ..." for
// called_from) without a line end. Async-signal-safe, for the fault handler.
std::size_t compose_location(std::uint_least32_t line, std::string_view routine, char* out,
                             std::size_t out_size, location_lead lead = location_lead::occurs);

// The detail text of diagnostic 22 for a failed platform call: "system call=" and the call's
// name, ", errno=" and the number, and ", system message=" with the platform's text for it
// between double quotes (left out when the platform has none). Returns the characters written.
std::size_t io_error_detail(std::string_view call, int error, char* out, std::size_t out_size);

// The failure end: writes the message line and (for every entry but 56 and 67) one location
// line naming the main routine at the call site and the failure context line, if any, raises
// the exit status to the entry's severity and ends the process. Never returns.
[[noreturn]] void raise_diagnostic(diag number, int unit, std::string_view detail,
                                   call_site at = call_site::here());

// The normal end: nothing is written; the process ends with the exit status (0).
[[noreturn]] void end_run();

// Diagnostic `number` for unit 5 with the record number as its detail (41, 42), and the
// inserts of the other places of its message.
[[noreturn]] void raise_input_diagnostic(diag number, std::uint64_t record,
                                         call_site at = call_site::here());
[[noreturn]] void raise_input_diagnostic(diag number, std::uint64_t record,
                                         std::initializer_list<message_insert> inserts,
                                         call_site at = call_site::here());

// Diagnostic 22 for the unit, with io_error_detail of the failed call and its errno.
[[noreturn]] void raise_io_error(int unit, std::string_view call, int error,
                                 call_site at = call_site::here());

// The same with a reason of the program's own in place of the platform's text for errno.
[[noreturn]] void raise_io_error(int unit, std::string_view call, int error,
                                 std::string_view reason, call_site at = call_site::here());

// Diagnostic 22 without a location line, for a text the program writes before it reads
// anything (--help, --version on unit 6).
[[noreturn]] void raise_unlocated_io_error(int unit, std::string_view call, int error);

// Diagnostic 56 or 67 for a refused command-line argument, which the message line shows cut
// to its first 40 bytes (then "...") and with \xHH codes. No location line.
[[noreturn]] void raise_refused_argument(diag number, std::string_view argument);

// A diagnostic without a location line (78, 79) with the inserts of its message's places.
// 78 names --njoy as the mode that needs something unless the inserts give {mode}.
[[noreturn]] void raise_unlocated(diag number, std::initializer_list<message_insert> inserts);

// A warning without a location line, about the run or the input as a whole rather than a record
// (96 to 100, 114, 120 to 126): writes its message line with the inserts, raises the exit status
// to 4 and returns.
void report_unlocated_warning(diag number, std::initializer_list<message_insert> inserts);

// The exit status so far, and raising it to at least status (0, 4, 8 or 12): a --njoy run's
// summary gives the status of its NJOY runs.
int exit_status_so_far();
void raise_exit_status(int status);


// A warning (severity W) for unit 5 about the value on the record: writes its message line
// with the inserts and {record}, raises the exit status to 4 and returns.
void report_warning(diag number, std::uint64_t record,
                    std::initializer_list<message_insert> inserts = {});

// The lines a higher floor adds to the ends of a run, given once as the run starts
// (set_end_lines); none before then.
class end_lines {
public:
    // The line after the location line of a failure end (what was being read, which deck),
    // composed for the diagnostic and its unit into out; returns its length, 0 for none. Not
    // asked for an entry without a location line, nor at the end by a stop signal.
    virtual std::size_t failure_context(diag number, int unit, char* out,
                                        std::size_t out_size) const = 0;
    // The very last line of every end but a fault (the tally of a checked run), composed
    // into out; returns its length, 0 for none. Asked inside a signal handler too, so it must
    // be async-signal-safe.
    virtual std::size_t closing_line(char* out, std::size_t out_size) const = 0;

protected:
    end_lines() = default;
    end_lines(const end_lines&) = default;
    end_lines& operator=(const end_lines&) = default;
    ~end_lines() = default;
};

// The lines must outlive every end of the process that may come after this call.
void set_end_lines(const end_lines& lines);

// The one end of a run: writes the lines on standard error, then the closing line, and ends
// the process, by the stop signal when one is given, else with the exit status so far. Once
// a stop is pending (a stop signal given here, or one held while a deck is written), the
// lines left are given about a second, all together, to be taken; a standard error that
// takes nothing meanwhile does not keep the process from ending.
[[noreturn]] void end_process(std::span<const std::string_view> lines, int stop_signal = 0);

// Whether a stop signal's end has begun, and the end then: the process dies at once by that
// first signal. For a second stop signal.
bool stop_end_begun();
[[noreturn]] void end_by_first_stop();

// Ends the process by the signal itself, so that its parent sees which one stopped it; else,
// should the signal not end it, with 128 + its number. Async-signal-safe.
[[noreturn]] void die_by(int signal_number);

}  // namespace njdeck
