// The run driver: one material block after another until an end-marker key.
#include "deck/run.h"

#include "deck/block_check.h"
#include "deck/input_checks.h"
#include "deck/make_deck.h"
#include "deck/material_block.h"
#include "recio/record_reader.h"
#include "report/ascii.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "tapes/tape_index.h"

#include <utility>

namespace njdeck {
namespace {

using doing = run_progress::doing;
using block_read = run_progress::block_read;

void put_key(line_builder& line, const run_progress& at)
{
    const std::string_view key = at.block->matkey;
    put_shown(line, trimmed_text(key));
}

// The block's key and the record it stands on: "KEY (from record N)".
void put_key_and_record(line_builder& line, const run_progress& at)
{
    put_key(line, at);
    line.put(" (from record ");
    line.put(decimal_text(at.first).text());
    line.put(')');
}

void put_block(line_builder& line, const run_progress& at)
{
    line.put(" of the block ");
    put_key_and_record(line, at);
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
void put_what(line_builder& line, const run_progress& at)
{
    const std::size_t element = at.reader->element();
    if (at.field != block_read::sigz || at.sigz_count == 0) {
        line.put("the ");
        line.put(field_named(at.field, element));
        return;
    }
    line.put("sigma-zero value ");
    line.put(decimal_text(element + 1).text());
    line.put(" of ");
    line.put(decimal_text(at.sigz_count).text());
}

// Notes a field that took the text end_marker (in any letter case) as its value: the field
// that read the end marker into the block.
void note_eof_taken(run_progress& progress, std::string_view field, std::string_view name,
                    std::uint64_t record)
{
    if (ascii_equal_ignoring_case(stripped(field), end_marker)) {
        progress.eof_field = name;
        progress.eof_record = record;
    }
}

// The end of a list that a Ctrl-Z cut short: whether an end marker follows it (not looked
// for on a terminal; from any other input but a regular file, only until no byte has come
// for about a second).
void put_ctrl_z_ending(line_builder& line, const run_progress& at, std::uint64_t ctrl_z_record)
{
    line.put("; a Ctrl-Z byte on record ");
    line.put(decimal_text(ctrl_z_record).text());
    line.put(" ended the input");
    if (at.input->terminal()) {
        line.put('.');
        return;
    }
    const int bound = at.input->regular_file() ? 0 : quiet_input_bound_ms;
    if (const std::uint64_t marker = at.reader->next_end_marker_record(bound); marker != 0) {
        line.put(", before the line ");
        line.put(end_marker);
        line.put(" of record ");
        line.put(decimal_text(marker).text());
        line.put('.');
    } else {
        line.put(", and no line ");
        line.put(end_marker);
        line.put(" follows it.");
    }
}

void put_eof_taken(line_builder& line, const run_progress& at)
{
    line.put("; the ");
    line.put(at.eof_field);
    line.put(" took the ");
    line.put(end_marker);
    line.put(" of record ");
    line.put(decimal_text(at.eof_record).text());
    line.put(" as its value, so the end marker was read as part of the block.");
}

void put_value_failure(line_builder& line, const run_progress& at)
{
    line.put(" It was read as ");
    if (at.now == doing::field) {
        put_what(line, at);
        put_block(line, at);
    } else {
        line.put("the key of a new block (record ");
        line.put(decimal_text(at.reader->record()).text());
        line.put(')');
    }
    line.put(": '");
    put_shown_cut(line, at.reader->value_token(), record_reader::shown_token_chars);
    line.put("'.");
}

void put_input_end(line_builder& line, const run_progress& at)
{
    if (at.now == doing::field) {
        line.put(" The input ended while ");
        put_what(line, at);
        put_block(line, at);
        line.put(" was read");
    } else if (at.now == doing::key) {
        line.put(" The input ended after the block ");
        put_key_and_record(line, at);
    } else {
        line.put(" The input ended before the first key");
    }
    if (const std::uint64_t ctrl_z = at.reader->ctrl_z_record(); ctrl_z != 0) {
        put_ctrl_z_ending(line, at, ctrl_z);
    } else if (!at.eof_field.empty() && at.now == doing::field) {
        put_eof_taken(line, at);
    } else {
        line.put("; a material list ends with a line ");
        line.put(end_marker);
        line.put('.');
    }
}

void put_deck(line_builder& line, const run_progress& at)
{
    const text_field<deck_name_chars> name = deck_file_name(at.block->matkey);
    line.put(" The deck is ");
    put_shown(line, trimmed_text(name));
    line.put(',');
    put_block(line, at);
    line.put('.');
}

// The count is read as it stands; a count above the list's capacity would give a deck whose
// count and values disagree.
read_outcome read_sigz_count(record_reader& reader, material_block& block, element_note& note,
                             call_site at = call_site::here())
{
    const read_outcome outcome = read_values(reader, {integer_target(block.nsigz, &note)}, at);
    if (block.nsigz > static_cast<std::int32_t>(sigz_capacity))
        raise_input_diagnostic(diag::too_many_sigz, outcome.value_record,
                               {{"{most}", decimal_text(sigz_capacity).text()}}, at);
    return outcome;
}

// Records 2 to 8 of a block; record 1, the key, is already read. Each read is looked at as
// soon as it is done; progress is told which field is read.
void read_block(record_reader& reader, material_block& block, block_observer& check,
                run_progress& progress)
{
    element_note note;
    progress.eof_field = {};
    progress.field = block_read::label;
    check.label(block, read_values(reader, {text_target(block.matlabel, &note)}), note);
    note_eof_taken(progress, block.matlabel, field_name::label, note.record);
    progress.field = block_read::numbers;
    element_note number_notes[2];
    const read_outcome numbers =
        read_values(reader, {integer_target(block.matn, &number_notes[0]),
                             integer_target(block.matg, &number_notes[1])});
    check.material_numbers(block, numbers, number_notes);
    progress.field = block_read::srctag;
    const read_outcome tag = read_columns(reader, block.srctag);
    note_eof_taken(progress, block.srctag, field_name::srctag, tag.record);
    check.source_tag(block, tag);
    progress.field = block_read::count;
    const read_outcome count_read = read_sigz_count(reader, block, note);
    check.count(block, count_read, note);
    const std::size_t count = clamp_length(block.nsigz);
    progress.sigz_count = count;
    progress.field = block_read::sigz;
    const std::span<float> sigz = std::span<float>(block.sigz).first(count);
    element_note sigz_notes[sigz_capacity];
    const read_outcome values = read_values(reader, {real_target(sigz, sigz_notes)});
    check.sigz(sigz, values, {sigz_notes, count});
    progress.field = block_read::mxname;
    check.mxname(block, read_values(reader, {text_target(block.mxname, &note)}), note);
    note_eof_taken(progress, block.mxname, field_name::mxname, note.record);
    progress.field = block_read::last_record;
    check.last_record(skip_record(reader));
}

}  // namespace

material_run::material_run(run_options options)
    : options_(std::move(options)), observer_(options_.check ? checker_ : plain_)
{
    progress_.block = &block_;
    checker_.set_writes_decks(!options_.dry_run);
    if (options_.hands_decks_on)
        writer_.guard_for_njoy();
    set_end_lines(*this);
    // The tape folders are indexed before anything is read, so that one that cannot be read
    // ends the run before a deck is written; a plain run reports nothing of them.
    if (!options_.tape_folders.empty())
        tapes_ = tape_index::of_folders(options_.tape_folders, tape_failure_);
    if (options_.check && tapes_)
        check_tape_walk(*tapes_);
}

void material_run::check_tape_walk(const tape_index& tapes)
{
    checker_.use_tapes(tapes);
    // A --tapes folder with the tapes among a whole file tree makes every run walk that tree.
    constexpr std::size_t most_tape_entries = 100'000;
    if (tapes.entries() > most_tape_entries)
        report_unlocated_warning(diag::many_tape_entries,
                           {{"{count}", std::to_string(tapes.entries())},
                            {"{most}", "100,000"}});
}

void material_run::hand_decks_to(deck_sink& decks) { decks_ = &decks; }

// The line after the location line: what was being read when a value failed or the input
// ended, and which deck a failure of the deck file is about. Only a read raises 41, 42 or 21,
// so the reader is there when a line about a value is composed; for 21 after a Ctrl-Z it
// reads on, to say whether an end marker follows.
std::size_t material_run::failure_context(diag number, int unit, char* out,
                                          std::size_t out_size) const
{
    if (unit == tape_unit)
        return tape_failure_.compose_line(number, unit, out, out_size);
    if (decks_ != nullptr)
        if (const std::size_t length = decks_->failure_context(number, unit, out, out_size);
            length > 0)
            return length;
    line_builder line({out, out_size});
    const bool on_deck = progress_.now == doing::deck;
    if ((number == diag::invalid_value || number == diag::too_many_sigz) && !on_deck)
        put_value_failure(line, progress_);
    else if (number == diag::endfile && !on_deck)
        put_input_end(line, progress_);
    else if (on_deck && (number == diag::directory || number == diag::bad_file_name ||
                         (number == diag::io_error && unit == deck_unit)))
        put_deck(line, progress_);
    return line.used();
}

std::size_t material_run::closing_line(char* out, std::size_t out_size) const
{
    // A run that hands its decks on ends with what it hands them to (the table of --njoy).
    return options_.check && !options_.hands_decks_on ? checker_.compose_tally(out, out_size)
                                                      : 0;
}

void material_run::read(byte_source& input)
{
    record_reader reader(input, options_.check ? record_reader::rest_notes::kept
                                               : record_reader::rest_notes::dropped);
    progress_.reader = &reader;
    progress_.input = &input;
    block_observer& check = observer_;
    check.input_start(reader);
    element_note key_note;
    read_outcome key = read_values(reader, {text_target(block_.matkey, &key_note)});
    while (!ends_material_list(block_.matkey)) {
        progress_.now = doing::field;
        progress_.first = key_note.record;
        check.key(block_, key, key_note);
        read_block(reader, block_, check, progress_);
        progress_.now = doing::deck;
        check.deck(block_.matkey, key.value_record);
        if (options_.dry_run)
            make_deck_dry(block_, check);
        else
            make_deck(block_, writer_, check);
        if (decks_ != nullptr)
            decks_->deck_done(block_, key_note.record, writer_);
        progress_.now = doing::key;
        key = read_values(reader, {text_target(block_.matkey, &key_note)});
    }
    check.input_end(input, reader, key_note.record);
    if (decks_ != nullptr)
        decks_->decks_done();
    end_run();
}

void run(byte_source& input, run_options options)
{
    material_run{std::move(options)}.read(input);
}

}  // namespace njdeck
