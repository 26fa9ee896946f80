// The diagnostic catalogue and the one end of a run.
#include "report/diagnostics.h"

#include "report/ascii.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace njdeck {

namespace {

enum class severity : int { info = 0, warning = 4, error = 8, severe = 12, unrecoverable = 16 };

// Templates in capitals follow the letter-case rule: words between [ and ] keep their
// capitals; every other letter, inserted texts included, is written in lower case, and then
// the first character of the line in upper case. Templates written as they stand are copied,
// inserts and all, without a change of case. A place such as {unit} marks where an insert
// goes.
enum class letter_case : std::uint8_t { capitals, as_written };
enum class location : std::uint8_t { line, none };

struct catalogue_entry {
    diag number;
    severity level;
    std::string_view text;
    letter_case form = letter_case::capitals;
    location where = location::line;
};

constexpr auto warning = [](diag number, std::string_view text) {
    return catalogue_entry{number, severity::warning, text, letter_case::as_written,
                           location::none};
};

constexpr auto catalogue = std::to_array<catalogue_entry>({
    {diag::endfile, severity::severe,
     "AN ENDFILE RECORD WAS DETECTED IN A [READ] STATEMENT (UNIT={unit})."},
    {diag::io_error, severity::severe, "AN [I/O] ERROR WAS DETECTED ({detail}, UNIT={unit})."},
    {diag::invalid_value, severity::error,
     "AN INVALID VALUE WAS DETECTED IN A [READ] STATEMENT (RECORD={detail}, UNIT={unit})."},
    {diag::too_many_sigz, severity::error,
     "THE NUMBER OF SIGMA-ZERO VALUES EXCEEDS {most} (RECORD={detail}, UNIT={unit})."},
    warning(diag::long_text, "The {field} is longer than {n} characters and is cut to "
                             "'{kept}' (record={record}, unit={unit})."),
    warning(diag::source_tag_rest, "The source tag has text after column 10, which is not read, "
                                   "so the deck gets {kept} (record={record}, unit={unit})."),
    warning(diag::deck_replaced, "The deck {name} was already written in this run and is "
                                 "replaced (record={record}, unit={unit})."),
    warning(diag::matn_range, "The material number {value} is outside 1 to 9999, which NJOY "
                              "cannot use (record={record}, unit={unit})."),
    warning(diag::no_sigz, "The sigma-zero count {value} is less than 1, so purr and groupr get "
                           "no sigma-zero value (record={record}, unit={unit})."),
    warning(diag::sigz_not_positive, "The sigma-zero value {i} is written as '{field}', which is "
                                     "not a positive finite number (record={record}, "
                                     "unit={unit})."),
    warning(diag::sigz_order, "The sigma-zero values {i} and {j} are written as '{a}' and "
                              "'{b}', which are not in decreasing order (record={record}, "
                              "unit={unit})."),
    warning(diag::sigz_first, "The first sigma-zero value is written as '{field}', but groupr "
                              "always takes the first value as 1.E+10 (record={record}, "
                              "unit={unit})."),
    warning(diag::record_rest, "The record holds more than is read from it; '{rest}' is not "
                               "read (record={record}, unit={unit})."),
    warning(diag::last_record, "The block's last record is not blank and is skipped: '{text}' "
                               "(record={record}, unit={unit})."),
    warning(diag::beryllium_case, "The label and source tag differ from the beryllium case only "
                                  "in letter case or blanks, so the deck gets the ordinary "
                                  "groupr line (record={record}, unit={unit})."),
    warning(diag::long_mxname, "The MATXS name '{kept}' is longer than 6 characters, and NJOY "
                               "cuts the MATXS identification to 16 characters "
                               "(record={record}, unit={unit})."),
    warning(diag::control_char, "The {field} holds a control character (code {code}), which "
                                "goes into {where} as it is (record={record}, unit={unit})."),
    {diag::unknown_option, severity::error,
     "The option {arg} is not known; njdeck --help lists the options.", letter_case::as_written,
     location::none},
    warning(diag::nothing_given, "Nothing is given for {what}, so the deck has {kept} "
                                 "(record={record}, unit={unit})."),
    warning(diag::apostrophe, "The {field} holds an apostrophe, which the deck writes twice so "
                              "that NJOY reads it as one (record={record}, unit={unit})."),
    warning(diag::quoted_source_tag, "The source tag is read from columns 1 to 10 as it stands, "
                                     "so its quotes go into the deck (record={record}, "
                                     "unit={unit})."),
    warning(diag::element_symbol, "The label {label} gives Z={z} with the symbol {sym}, but the "
                                  "symbol of Z={z} is {right} (record={record}, unit={unit})."),
    warning(diag::matn_of_element, "The neutron material number {matn} does not belong to Z={z} "
                                   "of the label {label}: ENDF-6 numbers the materials of Z from "
                                   "{lo} to {hi} (record={record}, unit={unit})."),
    warning(diag::matg_of_element, "The photo-atomic material number {matg} is not {want}, the "
                                   "photo-atomic material of Z={z} in the label {label} "
                                   "(record={record}, unit={unit})."),
    warning(diag::not_ascii, "The {field} holds bytes that are not ASCII ({bytes}), which go "
                             "into {where} as they are (record={record}, unit={unit})."),
    warning(diag::utf16_mark, "The input begins with a UTF-16 byte order mark; njdeck reads "
                              "ASCII or UTF-8, so save the list in one of those "
                              "(record={record}, unit={unit})."),
    warning(diag::eof_like_key, "The key {key} is read as a material's key; only a key that "
                                "begins with EOF, in capitals, or a blank key ends the list "
                                "(record={record}, unit={unit})."),
    warning(diag::after_end_marker, "The input goes on after the end marker of record {record} "
                                    "and holds another end marker at record {other}; nothing "
                                    "after record {record} is used (record={record}, "
                                    "unit={unit})."),
    {diag::second_list, severity::error,
     "Only one material list can be read; {arg} is a second one.", letter_case::as_written,
     location::none},
    warning(diag::written_in_place, "The deck {name} is written in place, not replaced in one "
                                    "step, because {reason}; a run that ends while it writes "
                                    "leaves part of a deck (record={record}, unit={unit})."),
    warning(diag::not_processed, "The material of the block {key} is not processed by --njoy: "
                                 "{why} (record={record}, unit={unit})."),
    warning(diag::shared_zaid, "The ZAID {zaid} of the block {key} is also that of the block "
                               "{other}: acer names an evaluation by its ZA whatever its "
                               "metastable state, and the deck cannot give either another ZAID; "
                               "leave one out, or give one another ZAID by hand in the first "
                               "line of its ACE file and in its lib/KEY.xsdir line (MCNP's for "
                               "a metastable state is ZA + 300 + 100*LISO, with Am-242 and "
                               "Am-242m the other way round) (record={record}, unit={unit})."),
    {diag::njoy_needs, severity::error, "{mode} needs {what}; {how}.", letter_case::as_written,
     location::none},
    {diag::option_value, severity::error,
     "The option {option} takes {takes}; {arg} is not one.", letter_case::as_written,
     location::none},
    warning(diag::beryllium_near, "The label '{label}' and source tag '{tag}' look like the beryllium "
                                  "case 4-Be-9 with JEFF-3.0 but are not written so, so the deck "
                                  "gets the ordinary groupr line (record={record}, unit={unit})."),
    warning(diag::sigz_rounded, "The sigma-zero value {i} is given as {value} and written as "
                                "'{field}', which the deck's one-digit form makes another value "
                                "(record={record}, unit={unit})."),
    warning(diag::slash_cut, "The {field} ends at the slash of '{text}', so the deck has "
                             "'{kept}'; a slash ends a text that is not in quotes "
                             "(record={record}, unit={unit})."),
    warning(diag::source_tag_sign, "The source tag '{kept}' holds {sign}, which goes into the "
                                   "deck's titles: the tag is columns 1 to 10 as they stand "
                                   "(record={record}, unit={unit})."),
    warning(diag::thermal_mat, "The neutron material number {matn} is that of a "
                               "thermal-scattering law material, which this deck does not "
                               "process: it has no thermr run (record={record}, unit={unit})."),
    warning(diag::hidden_deck, "The key {key} gives the deck name {name}, which begins with a dot "
                               "and is hidden from ls and *.nji (record={record}, unit={unit})."),
    warning(diag::mxname_twice, "The MATXS name '{name}' is also that of the block {other}, and a "
                                "MATXS library cannot hold two materials of one name "
                                "(record={record}, unit={unit})."),
    warning(diag::key_of_other, "The key {key} is the neutron material number of the block "
                                "{other}, while its own block has {matn}: the keys may have been "
                                "sorted apart from their blocks (record={record}, unit={unit})."),
    warning(diag::other_decks, "The folder already held {count} that this list does not name "
                               "({names}), which may be another list's decks (record={record}, "
                               "unit={unit})."),
    warning(diag::source_tag_comma, "The source tag '{kept}' holds a comma, which separates values "
                                    "on the other records but is text in the tag, read by "
                                    "columns (record={record}, unit={unit})."),
    warning(diag::label_z, "The label {label} gives Z={z}, but its symbol {sym} and both material "
                           "numbers belong to Z={right}: the label's Z is wrong "
                           "(record={record}, unit={unit})."),
    warning(diag::sigz_exponents, "The sigma-zero values {values} are small whole numbers in "
                                  "decreasing order, which look like exponents of ten; the deck "
                                  "takes them as barns, so write 1e10 for 10 (record={record}, "
                                  "unit={unit})."),
    warning(diag::long_quote, "The {field} is a quoted text that opens at record {open} and "
                              "closes at record {close}, so the records between are part of it "
                              "(record={record}, unit={unit})."),
    warning(diag::not_text, "The input is not text: {what}; njdeck reads ASCII or UTF-8, and no "
                            "field is read as meant (record={record}, unit={unit})."),
    warning(diag::mxname_as_sigz, "The sigma-zero count is {n}, but only {found} before record "
                                  "{record}; value {n}, {value}, is taken from record {record}, "
                                  "which looks like the MATXS name (record={record}, "
                                  "unit={unit})."),
    {diag::njoy_refused, severity::error, "--njoy cannot run with {what} {path}: {why}; {fix}.",
     letter_case::as_written, location::none},
    warning(diag::others_can_write, "The {what} {path} can be written by other users, who could "
                                    "{risk}; {fix}."),
    warning(diag::narrowed, "The folder {path} could be written by its group or by others; it "
                            "is narrowed (chmod go-w), and {after}."),
    {diag::run_running, severity::error,
     "Another njdeck run (process {pid}) is running in {folder}; wait for it to end, or run in "
     "another folder.",
     letter_case::as_written, location::none},
    warning(diag::no_lock, "The file system of {folder} cannot lock {file} ({why}), so a second "
                           "run in this folder at the same time is not kept out."),
    warning(diag::many_tape_entries, "The tape folders hold {count} entries, more than {most}: "
                                     "every --njoy and --check run walks them all; give --tapes "
                                     "the folders of the tapes alone."),
    {diag::directory, severity::error,
     "AN [I/O] STATEMENT CANNOT BE EXECUTED FOR A DIRECTORY (UNIT={unit})."},
    warning(diag::neutron_tape, "The neutron material {mat} is {where}, so the block is not "
                                "processed (record={record}, unit={unit})."),
    warning(diag::neutron_tape_za, "The label {label} names ZA {za} in {state}, but the neutron "
                                   "tape {path} of the material {mat} holds ZA {tza} with LISO "
                                   "{liso} (record={record}, unit={unit})."),
    warning(diag::photo_atomic_tape, "The photo-atomic material {mat} is {where}, so the block "
                                     "is not processed (record={record}, unit={unit})."),
    {diag::bad_file_name, severity::error,
     "THE VALUE OF THE [FILE] SPECIFIER IN AN [OPEN] STATEMENT IS INVALID (UNIT={unit})."},
    warning(diag::tape_without_tpid, "The {kind} tape {path} of the material {mat} has no TPID "
                                     "line: its first line is the MF1/MT451 head, which NJOY "
                                     "reads as the TPID, so the block is not processed; put a "
                                     "TPID line above the head (record={record}, unit={unit})."),
    warning(diag::lines_before_tpid, "The {kind} tape {path} of the material {mat} has {lines} "
                                     "before its TPID line, and NJOY reads the first line as the "
                                     "TPID, so the block is not processed; remove the lines above "
                                     "the TPID line (record={record}, unit={unit})."),
    warning(diag::head_mat_not_sections, "The {kind} tape {path} gives the MAT {mat} in its "
                                         "MF1/MT451 head but {other} on the sections after it, "
                                         "and NJOY finds a material by the MAT of all its lines, "
                                         "so the block is not processed; give the head and the "
                                         "sections one MAT (record={record}, unit={unit})."),
    warning(diag::compressed_tape, "The file {path} in the tape folders is {kind}: unpack it "
                                   "({unpack}), as njdeck and NJOY read a tape only as text "
                                   "(record={record}, unit={unit})."),
    warning(diag::unreadable_tape_files, "The tape folders hold {count} that cannot be read, "
                                         "which njdeck passes over: {names}."),
    warning(diag::list_mat_twice, "The neutron tapes {a} and {b} hold two evaluations of the "
                                  "material {mat} that differ, so both are left out of the "
                                  "list."),
    warning(diag::list_nuclide_twice, "The neutron tapes {a} (MAT {mat}) and {b} (MAT {other}) "
                                      "both hold {label}, so both are left out of the list."),
    warning(diag::list_photo_twice, "The photo-atomic tapes {a} and {b} both hold Z={z}, so the "
                                    "material {mat} ({label}) is left out of the list."),
    warning(diag::list_no_photo, "No photo-atomic tape of Z={z} ({sym}) is in the tape folders, "
                                 "so the list gives the materials of {sym} the photo-atomic "
                                 "material {matg}, which --njoy does not process until that tape "
                                 "is there."),
    warning(diag::list_no_photo_high, "No photo-atomic tape of Z={z} ({sym}) is in the tape "
                                      "folders, and above Z=99 its material number is not 100 Z, "
                                      "so the material {mat} ({label}) is left out of the list."),
    warning(diag::list_no_element, "The neutron tape {path} of the material {mat} holds ZA {za}, "
                                   "whose Z is of no element, so it is left out of the list."),
    warning(diag::list_long_label, "The label {label} of the material {mat} is longer than the 9 "
                                   "characters of a label, so the material is left out of the "
                                   "list; write its block by hand."),
    warning(diag::list_unreadable_tape, "The {kind} tape {path} of the material {mat} {fault}, "
                                        "which NJOY cannot read as it stands, so {what} is left "
                                        "out of the list; {fix}."),
});

// Each number of diag, listed once more so that the compiler holds the catalogue to them: a
// number added to diag and not here fails the build (-Wswitch), and one added here without
// its catalogue entry fails the assertion below.
constexpr bool is_diag(diag number)
{
    switch (number) {
    case diag::endfile:
    case diag::io_error:
    case diag::invalid_value:
    case diag::too_many_sigz:
    case diag::long_text:
    case diag::source_tag_rest:
    case diag::deck_replaced:
    case diag::matn_range:
    case diag::no_sigz:
    case diag::sigz_not_positive:
    case diag::sigz_order:
    case diag::sigz_first:
    case diag::record_rest:
    case diag::last_record:
    case diag::beryllium_case:
    case diag::long_mxname:
    case diag::control_char:
    case diag::unknown_option:
    case diag::nothing_given:
    case diag::apostrophe:
    case diag::quoted_source_tag:
    case diag::element_symbol:
    case diag::matn_of_element:
    case diag::matg_of_element:
    case diag::not_ascii:
    case diag::utf16_mark:
    case diag::eof_like_key:
    case diag::after_end_marker:
    case diag::second_list:
    case diag::written_in_place:
    case diag::not_processed:
    case diag::shared_zaid:
    case diag::njoy_needs:
    case diag::option_value:
    case diag::beryllium_near:
    case diag::sigz_rounded:
    case diag::slash_cut:
    case diag::source_tag_sign:
    case diag::thermal_mat:
    case diag::hidden_deck:
    case diag::mxname_twice:
    case diag::key_of_other:
    case diag::other_decks:
    case diag::source_tag_comma:
    case diag::label_z:
    case diag::sigz_exponents:
    case diag::long_quote:
    case diag::not_text:
    case diag::mxname_as_sigz:
    case diag::njoy_refused:
    case diag::others_can_write:
    case diag::narrowed:
    case diag::run_running:
    case diag::no_lock:
    case diag::many_tape_entries:
    case diag::directory:
    case diag::neutron_tape:
    case diag::neutron_tape_za:
    case diag::photo_atomic_tape:
    case diag::bad_file_name:
    case diag::tape_without_tpid:
    case diag::lines_before_tpid:
    case diag::head_mat_not_sections:
    case diag::compressed_tape:
    case diag::unreadable_tape_files:
    case diag::list_mat_twice:
    case diag::list_nuclide_twice:
    case diag::list_photo_twice:
    case diag::list_no_photo:
    case diag::list_no_photo_high:
    case diag::list_no_element:
    case diag::list_long_label:
    case diag::list_unreadable_tape:
        return true;
    }
    return false;
}

constexpr bool catalogued(diag number)
{
    return std::any_of(catalogue.begin(), catalogue.end(),
                       [number](const catalogue_entry& e) { return e.number == number; });
}

// Above every catalogue number.
constexpr int number_bound = 1000;

// Every number of diag has its entry, and the catalogue holds no other (nor one twice).
constexpr bool catalogue_complete()
{
    std::size_t numbers = 0;
    for (int n = 0; n < number_bound; ++n) {
        if (!is_diag(diag{n}))
            continue;
        if (!catalogued(diag{n}))
            return false;
        ++numbers;
    }
    return numbers == catalogue.size();
}
static_assert(catalogue_complete(), "every diagnostic number needs its catalogue entry");

constexpr std::string_view unit_place = "{unit}";
constexpr std::string_view detail_place = "{detail}";

int status_so_far = 0;
const end_lines* run_end_lines = nullptr;

const catalogue_entry& entry_of(diag number)
{
    return *std::find_if(catalogue.begin(), catalogue.end(),
                         [number](const catalogue_entry& e) { return e.number == number; });
}

// Puts the insert whose place the template goes on with, and takes the place off the
// template; false when no insert's place starts there.
bool put_insert(line_builder& line, std::string_view& text,
                std::span<const message_insert> inserts, letter_case form)
{
    for (const message_insert& insert : inserts) {
        if (!text.starts_with(insert.place))
            continue;
        if (insert.from_input)
            put_shown(line, insert.text);
        else
            for (const char c : insert.text)
                line.put(form == letter_case::capitals ? ascii_lower(c) : c);
        text.remove_prefix(insert.place.size());
        return true;
    }
    return false;
}

void put_template_char(line_builder& line, char c, letter_case form, bool& marked)
{
    if (form == letter_case::as_written)
        line.put(c);
    else if (c == '[' || c == ']')
        marked = c == '[';
    else
        line.put(marked ? c : ascii_lower(c));
}

constexpr std::size_t most_inserts = 8;

// The inserts and one more after them; returns how many there are.
std::size_t with_insert(std::initializer_list<message_insert> inserts,
                        const message_insert& more, std::array<message_insert, most_inserts>& all)
{
    assert(inserts.size() < most_inserts);
    std::copy(inserts.begin(), inserts.end(), all.begin());
    all[inserts.size()] = more;
    return inserts.size() + 1;
}

void raise_status(diag number) { raise_exit_status(severity_code(number)); }

// Once a stop is pending, the lines still to write have this long, all of them together, to
// be taken, so that a full pipe nobody reads cannot keep the run from ending.
constexpr int stop_end_bound_ms = 1000;

// The stop signal that ends the run once its end has begun.
volatile std::sig_atomic_t ending_signal = 0;
// The closing line is written once, even when a stop cuts into a failure end.
volatile std::sig_atomic_t closing_started = 0;

// The deadline of the lines left once a stop is pending, set when first asked for.
std::atomic<std::int64_t> stop_end_deadline_ms{no_deadline};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the stop handler sets the deadline");

std::int64_t stop_end_deadline()
{
    if (ending_signal == 0 && !stop_pending())
        return no_deadline;
    if (stop_end_deadline_ms == no_deadline)
        stop_end_deadline_ms = now_ms() + stop_end_bound_ms;
    return stop_end_deadline_ms;
}

// A line on standard error. Where a stop is pending, or stops are held so that one can
// become pending while the line waits, the line keeps the stop's deadline; otherwise it is
// written whole (a stop then ends the run from its handler).
void write_error_line(std::string_view line)
{
    if (ending_signal != 0 || stops_held())
        static_cast<void>(
            write_line_watching(STDERR_FILENO, line, stop_end_deadline, stop_signal_set()));
    else
        static_cast<void>(write_line(STDERR_FILENO, line));
}

void write_closing_line()
{
    if (run_end_lines == nullptr || closing_started != 0)
        return;
    closing_started = 1;
    char line[max_line_chars];
    if (const std::size_t length = run_end_lines->closing_line(line, sizeof line); length > 0)
        write_error_line({line, length});
}

// The failure end: the message line, and where it has a location line, that line and the
// failure context line, if any; then the status raised to the entry's severity.
[[noreturn]] void end_with(diag number, int unit, std::string_view message, call_site at,
                           location where)
{
    raise_status(number);
    const bool located = where == location::line;
    char location_text[max_line_chars];
    char context_text[max_line_chars];
    const std::size_t context_length = located && run_end_lines != nullptr
        ? run_end_lines->failure_context(number, unit, context_text, sizeof context_text)
        : 0;
    const std::string_view lines[] = {
        message,
        {location_text,
         compose_location(at.line, main_routine_name, location_text, sizeof location_text)},
        {context_text, context_length}};
    end_process(std::span(lines).first(!located ? 1 : context_length > 0 ? 3 : 2));
}

[[noreturn]] void end_with(diag number, int unit, std::string_view message, call_site at)
{
    end_with(number, unit, message, at, entry_of(number).where);
}

std::size_t compose_io_error(int unit, std::string_view call, int error, char* out,
                             std::size_t out_size)
{
    char detail[256] = {};
    const std::size_t length = io_error_detail(call, error, detail, sizeof detail);
    return compose_message(diag::io_error, unit, {detail, length}, out, out_size);
}

}  // namespace

bool in_catalogue(diag number) { return catalogued(number); }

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
    return compose_message(number, unit, {{detail_place, detail}}, out, out_size);
}

std::size_t compose_message(diag number, int unit, std::initializer_list<message_insert> inserts,
                            char* out, std::size_t out_size)
{
    return compose_message(number, unit, std::span<const message_insert>(inserts.begin(), inserts.size()),
                           out, out_size);
}

std::size_t compose_message(diag number, int unit, std::span<const message_insert> inserts,
                            char* out, std::size_t out_size)
{
    char unit_text[12];
    const message_insert unit_insert{unit_place, {unit_text, unit_designation(unit, unit_text)}};
    const catalogue_entry& entry = entry_of(number);
    line_builder line({out, out_size});
    bool marked = false;
    std::string_view text = entry.text;
    while (!text.empty()) {
        if (put_insert(line, text, {&unit_insert, 1}, entry.form) ||
            put_insert(line, text, inserts, entry.form))
            continue;
        put_template_char(line, text.front(), entry.form, marked);
        text.remove_prefix(1);
    }
    if (line.used() > 0 && entry.form == letter_case::capitals)
        out[0] = ascii_upper(out[0]);
    return line.used();
}

std::size_t compose_location(std::uint_least32_t line_number, std::string_view routine,
                             char* out, std::size_t out_size, location_lead lead)
{
    line_builder line({out, out_size});
    line.put(lead == location_lead::occurs ? " Error occurs at" : " Called from");
    line.put(" or near line ");
    line.put_number(line_number);
    line.put(" of ");
    line.put(routine);
    return line.used();
}

namespace {

// A warning's message line for the unit, written at once; the exit status raised to 4.
void write_warning(diag number, int unit, std::span<const message_insert> inserts)
{
    assert(severity_code(number) == static_cast<int>(severity::warning));
    char line[max_line_chars];
    const std::size_t length = compose_message(number, unit, inserts, line, sizeof line);
    write_error_line({line, length});
    raise_status(number);
}

std::size_t io_error_detail(std::string_view call, int error, std::string_view message,
                            char* out, std::size_t out_size)
{
    line_builder detail({out, out_size});
    detail.put("system call=");
    detail.put(call);
    detail.put(", errno=");
    detail.put_number(static_cast<std::uint_least32_t>(error));
    if (!message.empty() && !message.starts_with("Unknown error")) {
        detail.put(", system message=\"");
        detail.put(message);
        detail.put('"');
    }
    return detail.used();
}

}  // namespace

std::size_t io_error_detail(std::string_view call, int error, char* out, std::size_t out_size)
{
    return io_error_detail(call, error, std::strerror(error), out, out_size);
}

void raise_diagnostic(diag number, int unit, std::string_view detail, call_site at)
{
    char line[max_line_chars];
    const std::size_t length = compose_message(number, unit, detail, line, sizeof line);
    end_with(number, unit, {line, length}, at);
}

void end_run() { end_process({}); }

void raise_input_diagnostic(diag number, std::uint64_t record, call_site at)
{
    raise_input_diagnostic(number, record, {}, at);
}

void raise_input_diagnostic(diag number, std::uint64_t record,
                            std::initializer_list<message_insert> inserts, call_site at)
{
    const decimal_text record_text(record);
    std::array<message_insert, most_inserts> all{};
    const std::size_t count = with_insert(inserts, {detail_place, record_text.text()}, all);
    char line[max_line_chars];
    const std::size_t length =
        compose_message(number, input_unit, std::span(all).first(count), line, sizeof line);
    end_with(number, input_unit, {line, length}, at);
}

void raise_io_error(int unit, std::string_view call, int error, call_site at)
{
    raise_io_error(unit, call, error, std::strerror(error), at);
}

void raise_io_error(int unit, std::string_view call, int error, std::string_view reason,
                    call_site at)
{
    char detail[256] = {};
    const std::size_t detail_length = io_error_detail(call, error, reason, detail, sizeof detail);
    char line[max_line_chars];
    const std::size_t length =
        compose_message(diag::io_error, unit, {detail, detail_length}, line, sizeof line);
    end_with(diag::io_error, unit, {line, length}, at);
}

void raise_unlocated_io_error(int unit, std::string_view call, int error)
{
    char line[max_line_chars];
    const std::size_t length = compose_io_error(unit, call, error, line, sizeof line);
    end_with(diag::io_error, unit, {line, length}, {}, location::none);
}

void raise_refused_argument(diag number, std::string_view argument)
{
    constexpr std::size_t shown_bytes = 40;
    // Each byte shown takes at most four characters, and "..." follows a cut.
    char shown_text[4 * shown_bytes + 3];
    line_builder shown(shown_text);
    put_shown_cut(shown, argument, shown_bytes);
    char line[max_line_chars];
    const std::size_t length =
        compose_message(number, 0, {{"{arg}", shown.text()}}, line, sizeof line);
    end_with(number, 0, {line, length}, {});
}

void raise_unlocated(diag number, std::initializer_list<message_insert> inserts)
{
    // An insert of the caller's comes first, so that its {mode} is the one put in.
    std::array<message_insert, most_inserts> all{};
    const std::size_t count = with_insert(inserts, {"{mode}", "--njoy"}, all);
    char line[max_line_chars];
    const std::size_t length =
        compose_message(number, 0, std::span(all).first(count), line, sizeof line);
    end_with(number, 0, {line, length}, {});
}

void report_unlocated_warning(diag number, std::initializer_list<message_insert> inserts)
{
    write_warning(number, 0, {inserts.begin(), inserts.size()});
}

int exit_status_so_far() { return status_so_far; }

void raise_exit_status(int status) { status_so_far = std::max(status_so_far, status); }

void report_warning(diag number, std::uint64_t record,
                    std::initializer_list<message_insert> inserts)
{
    const decimal_text record_text(record);
    std::array<message_insert, most_inserts> all{};
    const std::size_t count = with_insert(inserts, {"{record}", record_text.text()}, all);
    write_warning(number, input_unit, std::span(all).first(count));
}


void set_end_lines(const end_lines& lines) { run_end_lines = &lines; }

bool stop_end_begun() { return ending_signal != 0; }

// The signal is sent with its default action and let through alone.
void die_by(int signal_number)
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::kill(::getpid(), signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::_exit(128 + signal_number);
}

[[noreturn]] void end_by_first_stop() { die_by(ending_signal); }

// A stop signal's end lets a second stop signal through, which then ends the run at once by
// the first one (on_stop_signal); its lines are written with a bound.
void end_process(std::span<const std::string_view> lines, int stop_signal)
{
    if (stop_signal != 0) {
        ending_signal = stop_signal;
        const sigset_t stops = stop_signal_set();
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    }
    for (const std::string_view line : lines)
        write_error_line(line);
    write_closing_line();
    if (stop_signal != 0)
        die_by(stop_signal);
    ::_exit(status_so_far);
}

}  // namespace njdeck
