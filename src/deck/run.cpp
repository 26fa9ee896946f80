// The run driver: one material block after another until an end-marker key.
#include "deck/run.h"

#include "deck/block_check.h"
#include "deck/make_deck.h"
#include "deck/material_block.h"
#include "recio/record_reader.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "tapes/tape_index.h"

#include <optional>
#include <utility>

namespace njdeck {
namespace {

material_block block;

// A key beginning with EOF, or one that is all blank, ends the run.
bool is_end_marker(std::string_view key)
{
    return key.starts_with("EOF") || trimmed_length(key) == 0;
}

block_check checker;

std::size_t compose_checker_tally(char* out, std::size_t out_size)
{
    return checker.compose_tally(out, out_size);
}

// The observer of the run, decided once: the checker for a checked run, else one that looks
// at nothing. The tape folders are indexed before anything is read, so that one that cannot
// be read ends the run before a deck is written; a plain run reports nothing of them.
block_observer& observer_for(const run_options& options)
{
    static block_observer plain;
    std::optional<tape_index> tapes;
    if (options.indexed_tapes != nullptr)
        tapes = *options.indexed_tapes;
    else if (!options.tape_folders.empty())
        tapes = tape_index::of_folders(options.tape_folders);
    if (!options.check)
        return plain;
    prepare_ending(options);
    if (tapes)
        checker.use_tapes(std::move(*tapes));
    return checker;
}

// What the run is doing now, for the line a failure adds after its location line: reading
// the first key, the key after a whole block (whose key and record the block still holds:
// a key read that fails stores nothing), a field of the block, or preparing or writing its
// deck.
enum class doing : std::uint8_t { first_key, key, field, deck };
enum class block_read : std::uint8_t { label, numbers, srctag, count, sigz, mxname, last_record };

struct run_state {
    const record_reader* reader = nullptr;
    doing now = doing::first_key;
    block_read field = block_read::label;
    std::uint64_t first = 0;  // the record of the key of the block read or written, or last done
    std::size_t sigz_count = 0;
};

run_state state;

void reading(block_read field) { state.field = field; }

void put_key(line_builder& line)
{
    const std::string_view key = block.matkey;
    put_shown(line, key.substr(0, trimmed_length(key)));
}

// The block's key and the record it stands on: "KEY (from record N)".
void put_key_and_record(line_builder& line)
{
    put_key(line);
    line.put(" (from record ");
    line.put(decimal_text(state.first).text());
    line.put(')');
}

void put_block(line_builder& line)
{
    line.put(" of the block ");
    put_key_and_record(line);
}

// The field being read as a failure names it; for the two numbers, the one the read was at.
std::string_view field_named(block_read field, std::size_t element)
{
    switch (field) {
    case block_read::label:
        return field_name::label;
    case block_read::numbers:
        return element == 0 ? field_name::matn : field_name::matg;
    case block_read::srctag:
        return field_name::srctag;
    case block_read::count:
        return field_name::nsigz;
    case block_read::sigz:
        return field_name::no_sigz;
    case block_read::mxname:
        return field_name::mxname;
    case block_read::last_record:
        return field_name::last_record;
    }
    return {};
}

// {what} of the field being read; a sigma-zero value by its place in the list.
void put_what(line_builder& line)
{
    const std::size_t element = state.reader->element();
    if (state.field != block_read::sigz || state.sigz_count == 0) {
        line.put(field_named(state.field, element));
        return;
    }
    line.put("sigma-zero value ");
    line.put(decimal_text(std::min(element, state.sigz_count - 1) + 1).text());
    line.put(" of ");
    line.put(decimal_text(state.sigz_count).text());
}

constexpr std::string_view list_ending = "; a material list ends with a line EOF.";

void put_value_failure(line_builder& line)
{
    line.put(" It was read as ");
    if (state.now == doing::field) {
        put_what(line);
        put_block(line);
    } else {
        line.put("the key of a new block (record ");
        line.put(decimal_text(state.reader->record()).text());
        line.put(')');
    }
    line.put(": '");
    put_shown_cut(line, state.reader->value_token(), record_reader::shown_token_chars);
    line.put("'.");
}

void put_input_end(line_builder& line)
{
    if (state.now == doing::field) {
        line.put(" The input ended while ");
        put_what(line);
        put_block(line);
        line.put(" was read");
    } else if (state.now == doing::key) {
        line.put(" The input ended after the block ");
        put_key_and_record(line);
    } else {
        line.put(" The input ended before the first key");
    }
    line.put(list_ending);
}

void put_deck(line_builder& line)
{
    const text_field<deck_name_chars> name = deck_file_name(block.matkey);
    line.put(" The deck is ");
    put_shown(line, std::string_view(name).substr(0, trimmed_length(name)));
    line.put(',');
    put_block(line);
    line.put('.');
}

// The line after the location line: what was being read when a value failed or the input
// ended, and which deck a failure of the deck file is about.
std::size_t compose_failure_context(diag number, int unit, char* out, std::size_t out_size)
{
    line_builder line({out, out_size});
    const bool on_deck = state.now == doing::deck;
    if ((number == diag::invalid_value || number == diag::too_many_sigz) && !on_deck)
        put_value_failure(line);
    else if (number == diag::endfile && !on_deck)
        put_input_end(line);
    else if (on_deck && (number == diag::directory || number == diag::bad_file_name ||
                         (number == diag::io_error && unit == deck_unit)))
        put_deck(line);
    return line.used();
}

// The count is read as it stands; a count above the list's capacity would give a deck whose
// count and values disagree.
read_outcome read_sigz_count(record_reader& reader, element_note& note,
                             call_site at = call_site::here())
{
    const read_outcome outcome = read_values(reader, {integer_target(block.nsigz, &note)}, at);
    if (block.nsigz > static_cast<std::int32_t>(sigz_capacity))
        raise_input_diagnostic(diag::too_many_sigz, outcome.value_record,
                               {{"{most}", decimal_text(sigz_capacity).text()}}, at);
    return outcome;
}

// Records 2 to 8 of a block; record 1, the key, is already read. Each read is looked at as
// soon as it is done.
void read_block(record_reader& reader, block_observer& check)
{
    element_note note;
    reading(block_read::label);
    check.label(block, read_values(reader, {text_target(block.matlabel, &note)}), note);
    reading(block_read::numbers);
    element_note number_notes[2];
    const read_outcome numbers =
        read_values(reader, {integer_target(block.matn, &number_notes[0]),
                             integer_target(block.matg, &number_notes[1])});
    check.material_numbers(block, numbers, number_notes);
    reading(block_read::srctag);
    check.source_tag(block, read_columns(reader, block.srctag));
    reading(block_read::count);
    const read_outcome count_read = read_sigz_count(reader, note);
    check.count(block, count_read, note);
    const std::size_t count = clamp_length(block.nsigz);
    state.sigz_count = count;
    reading(block_read::sigz);
    const std::span<float> sigz = std::span<float>(block.sigz).first(count);
    element_note sigz_notes[sigz_capacity];
    const read_outcome values = read_values(reader, {real_target(sigz, sigz_notes)});
    check.sigz(sigz, values, {sigz_notes, count});
    reading(block_read::mxname);
    check.mxname(block, read_values(reader, {text_target(block.mxname, &note)}), note);
    reading(block_read::last_record);
    check.last_record(skip_record(reader));
}

}  // namespace

// A run that hands its decks on ends with what it hands them to (the table of --njoy).
void prepare_ending(const run_options& options)
{
    if (options.check && options.decks == nullptr)
        set_closing_line(compose_checker_tally);
}

void run(byte_source& input, const run_options& options)
{
    block_observer& check = observer_for(options);
    record_reader reader(input, options.check ? record_reader::rest_notes::kept
                                              : record_reader::rest_notes::dropped);
    state.reader = &reader;
    set_failure_context(compose_failure_context);
    check.input_start(reader);
    element_note key_note;
    read_outcome key = read_values(reader, {text_target(block.matkey, &key_note)});
    while (!is_end_marker(block.matkey)) {
        state.now = doing::field;
        state.first = key_note.record;
        check.key(block, key, key_note);
        read_block(reader, check);
        state.now = doing::deck;
        check.deck(block.matkey, key.value_record);
        if (options.dry_run)
            make_deck_dry(block);
        else
            make_deck(block, check);
        if (options.decks != nullptr)
            options.decks->deck_done(block, key_note.record);
        state.now = doing::key;
        key = read_values(reader, {text_target(block.matkey, &key_note)});
    }
    check.input_end(input, reader, key_note.record);
    if (options.decks != nullptr)
        options.decks->decks_done();
    end_run();
}

}  // namespace njdeck
