// The warnings of a checked run, in the order of the records: each read's checks one after
// the other, and what became of each deck.
#include "deck/block_check.h"

#include "deck/deck_names.h"
#include "deck/input_checks.h"
#include "deck/tape_check.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "text/text_field.h"

#include <array>
#include <atomic>
#include <utility>

namespace njdeck {
namespace {

// Relaxed order is enough because each counter stands alone: no other data is published through
// it, and compose_tally, which a stop signal may run in the middle of a block, needs just an
// untorn value.
void count_one(std::atomic<std::uint64_t>& counter)
{
    counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t value_of(const std::atomic<std::uint64_t>& counter)
{
    return counter.load(std::memory_order_relaxed);
}

// The count and its noun, the singular for 1.
void put_counted(line_builder& line, std::uint64_t count, std::string_view one,
                 std::string_view more)
{
    line.put(decimal_text(count).text());
    line.put(' ');
    line.put(count == 1 ? one : more);
}

}  // namespace

void block_check::input_start(record_reader& reader)
{
    // This runs before any field is read, so field_checks knows the input is not text by the time
    // the first key is checked.
    if (check_input_start(reader, warnings_))
        fields_.input_not_text();
}

void block_check::key(const material_block& block, const read_outcome& read,
                      const element_note& note)
{
    // A block counts from its key on, a deck once it is complete, so a run that ends inside a
    // block shows one more block than decks.
    count_one(blocks_);
    // Set before the later reads of the block: the checks across blocks compare this key record
    // with those they hold to tell the block from earlier ones.
    block_ = {packed_text(stripped(block.matkey)), note.record};
    fields_.check_key(block, read, note);
}

void block_check::label(const material_block& block, const read_outcome& read,
                        const element_note& note)
{
    fields_.check_label(block, read, note);
}

void block_check::material_numbers(const material_block& block, const read_outcome& read,
                                   std::span<const element_note, 2> notes)
{
    fields_.check_material_numbers(block, notes);
    // Needs block_ from key() and the matn just read. If key 9228 has matn 125 and a later block
    // has matn 9228, the warning comes while the later block is read but names the record of the
    // earlier key.
    across_.check_keys_of_others(block, block_);
    fields_.check_rest(read);
    check_tapes(block, notes);
}

void block_check::use_tapes(tape_index tapes)
{
    // The index is moved in first because the report reads the held copy; the parameter is spent
    // after this line.
    tapes_ = std::move(tapes);
    warnings_.add(report_unreadable_files(*tapes_));
}

// The compressed files under the tape folders are told of once, at the first block whose
// material is on no tape, where they may be what was meant.
void block_check::check_tapes(const material_block& block, std::span<const element_note, 2> notes)
{
    // Without use_tapes the optional stays empty and no block is held against tapes.
    if (!tapes_)
        return;
    const block_tapes tapes = check_block_tapes(block, *tapes_, notes[0].record, notes[1].record);
    warnings_.add(tapes.warnings);
    if (tapes.on_no_tape && !compressed_told_) {
        compressed_told_ = true;
        // Points at the number that found no tape: matn's record if the neutron tape is missing,
        // even when both are, otherwise matg's. With matn on record 3 and matg on record 4, a
        // missing neutron tape gives 3.
        const std::uint64_t record = tapes.neutron == nullptr ? notes[0].record : notes[1].record;
        warnings_.add(report_compressed_files(*tapes_, record));
    }
}

void block_check::source_tag(const material_block& block, const read_outcome& read)
{
    fields_.check_source_tag(block, read);
}

void block_check::count(const material_block& block, const read_outcome& read,
                        const element_note& note)
{
    fields_.check_count(block, read, note);
}

void block_check::sigz(std::span<const float> sigz, const read_outcome& read,
                       std::span<const element_note> notes)
{
    fields_.check_sigz(sigz, read, notes);
}

void block_check::mxname(const material_block& block, const read_outcome& read,
                         const element_note& note)
{
    fields_.check_mxname_read(block, read, note);
    // Stands between the two field checks so that warnings keep their order; block_ tells a name's
    // first holder from a repeat.
    across_.check_mxname_twice(block.mxname, read.value_record, block_);
    fields_.check_mxname_value(block, read);
}

void block_check::last_record(const read_outcome& read) { fields_.check_last_record(read); }

void block_check::deck(std::string_view matkey, std::uint64_t key_record)
{
    // Kept in a member because deck_written and deck_looked_at get no name of their own; deck()
    // must come before either of them.
    deck_file_ = deck_file_name(matkey);
    const std::string_view name = trimmed_text(deck_file_);
    fields_.check_hidden_deck(name, key_record);
    across_.check_deck_name(name, key_record);
}

// An existing deck that lost the one-step replace says why.
void block_check::deck_written(std::string_view in_place_reason, std::string_view njoy_refusal)
{
    // A dry run calls deck_looked_at directly and so never reaches this count: its tally says 0
    // decks written.
    count_one(decks_);
    const std::string_view name = trimmed_text(deck_file_);
    if (!in_place_reason.empty())
        warnings_.warn(diag::written_in_place, block_.key_record,
                       {{"{name}", name, true}, {"{reason}", in_place_reason}});
    // One deck can draw both warnings, the one on writing in place first.
    deck_looked_at(njoy_refusal);
}

// A deck's name that --njoy would leave alone (a FIFO, a device, another user's file) is
// warned of for the material --njoy would not process.
void block_check::deck_looked_at(std::string_view njoy_refusal)
{
    if (njoy_refusal.empty())
        return;
    const std::string_view name = trimmed_text(deck_file_);
    std::array<char, max_line_chars> why_chars{};
    line_builder why(why_chars);
    why.put("its deck ");
    // The name goes through put_shown here because {why} is handed to warn without the true mark
    // that {key} carries.
    put_shown(why, name);
    why.put(' ');
    why.put(njoy_refusal);
    why.put(", so --njoy would not write the deck");
    // {key} is the file name less its suffix, so U235.nji gives U235; this relies on deck() having
    // stored a name that ends in deck_suffix.
    warnings_.warn(diag::not_processed, block_.key_record,
                   {{"{key}", name.substr(0, name.size() - deck_suffix.size()), true},
                    {"{why}", why.text()}});
}

void block_check::input_end(byte_source& input, record_reader& reader, std::uint64_t end_record)
{
    check_after_end_marker(input, reader, end_record, warnings_);
    // A dry run skips this, as the folder's decks are compared with those this run wrote.
    if (writes_decks_)
        across_.check_other_decks(end_record);
}

std::size_t block_check::compose_tally(char* out, std::size_t out_size) const
{
    // Works in the caller's buffer and from counters alone, with no lock or allocation here. One
    // block, one deck and no warnings give "Checked 1 material block: 1 deck written, 0 warnings."
    // No line end is added.
    line_builder summary({out, out_size});
    summary.put("Checked ");
    put_counted(summary, value_of(blocks_), "material block", "material blocks");
    summary.put(": ");
    put_counted(summary, value_of(decks_), "deck", "decks");
    summary.put(" written, ");
    put_counted(summary, warnings_.count(), "warning", "warnings");
    summary.put('.');
    return summary.used();
}

}  // namespace njdeck
