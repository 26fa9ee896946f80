// The run driver: one material block after another until an end-marker key.
#include "deck/run.h"

#include "deck/block_check.h"
#include "deck/make_deck.h"
#include "deck/material_block.h"
#include "recio/record_reader.h"
#include "report/diagnostics.h"
#include "report/line_output.h"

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
// at nothing.
block_observer& observer_for(const run_options& options)
{
    static block_observer plain;
    if (!options.check)
        return plain;
    prepare_ending(options);
    return checker;
}

// The count is read as it stands; a count above the list's capacity would give a deck whose
// count and values disagree.
read_outcome read_sigz_count(record_reader& reader, call_site at = call_site::here())
{
    const read_outcome outcome = read_values(reader, {integer_target(block.nsigz)}, at);
    if (block.nsigz > static_cast<std::int32_t>(sigz_capacity))
        raise_input_diagnostic(diag::too_many_sigz, outcome.value_record,
                               {{"{most}", decimal_text(sigz_capacity).text()}}, at);
    return outcome;
}

// Records 2 to 8 of a block; record 1, the key, is already read. Each read is looked at as
// soon as it is done.
void read_block(record_reader& reader, block_observer& check)
{
    check.label(block, read_values(reader, {text_target(block.matlabel)}));
    std::uint64_t number_records[2] = {};
    const read_outcome numbers =
        read_values(reader, {integer_target(block.matn, &number_records[0]),
                             integer_target(block.matg, &number_records[1])});
    check.material_numbers(block, numbers, number_records);
    check.source_tag(block, read_columns(reader, block.srctag));
    check.count(block, read_sigz_count(reader));
    const std::size_t count = clamp_length(block.nsigz);
    const std::span<float> sigz = std::span<float>(block.sigz).first(count);
    std::uint64_t sigz_records[sigz_capacity] = {};
    const read_outcome values = read_values(reader, {real_target(sigz, sigz_records)});
    check.sigz(sigz, values, {sigz_records, count});
    check.mxname(block, read_values(reader, {text_target(block.mxname)}));
    check.last_record(skip_record(reader));
}

}  // namespace

void prepare_ending(run_options options)
{
    if (options.check)
        set_closing_line(compose_checker_tally);
}

void run(byte_source& input, run_options options)
{
    block_observer& check = observer_for(options);
    record_reader reader(input, options.check ? record_reader::rest_notes::kept
                                              : record_reader::rest_notes::dropped);
    read_outcome key = read_values(reader, {text_target(block.matkey)});
    while (!is_end_marker(block.matkey)) {
        check.key(block, key);
        read_block(reader, check);
        check.deck(block.matkey, key.value_record);
        if (options.dry_run) {
            make_deck_dry(block);
        } else {
            make_deck(block);
            check.deck_written();
        }
        key = read_values(reader, {text_target(block.matkey)});
    }
    end_run();
}

}  // namespace njdeck
