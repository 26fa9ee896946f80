// The run driver: one material block after another until an end-marker key.
#include "deck/run.h"

#include "deck/block_check.h"
#include "deck/make_deck.h"
#include "deck/material_block.h"
#include "recio/record_reader.h"

namespace njdeck {
namespace {

material_block block;

// A key beginning with EOF, or one that is all blank, ends the run.
bool is_end_marker(std::string_view key)
{
    return key.starts_with("EOF") || trimmed_length(key) == 0;
}

// Records 2 to 8 of a block; record 1, the key, is already read. Each read is checked as
// soon as it is done.
void read_block(record_reader& reader, block_check& check)
{
    check.label(block, read_values(reader, {text_target(block.matlabel)}));
    std::uint64_t number_records[2] = {};
    const read_outcome numbers =
        read_values(reader, {integer_target(block.matn, &number_records[0]),
                             integer_target(block.matg, &number_records[1])});
    check.material_numbers(block, numbers, number_records);
    check.source_tag(block, read_columns(reader, block.srctag));
    // A count above the list's capacity would give a deck whose count and values disagree.
    check.count(block, read_count(reader, block.nsigz, static_cast<std::int32_t>(sigz_capacity),
                                  diag::too_many_sigz));
    const std::size_t count = clamp_length(block.nsigz);
    const std::span<float> sigz = std::span<float>(block.sigz).first(count);
    std::uint64_t sigz_records[sigz_capacity] = {};
    const read_outcome values = read_values(reader, {real_target(sigz, sigz_records)});
    check.sigz(sigz, values, {sigz_records, count});
    check.mxname(block, read_values(reader, {text_target(block.mxname)}));
    check.last_record(skip_record(reader));
}

}  // namespace

void run(byte_source& input, run_options options)
{
    if (options.check)
        start_check_tally();
    block_check check(options.check);
    const deck_output output = options.dry_run ? deck_output::none : deck_output::file;
    record_reader reader(input);
    read_outcome key = read_values(reader, {text_target(block.matkey)});
    while (!is_end_marker(block.matkey)) {
        tally_block();
        check.key(block, key);
        read_block(reader, check);
        check.deck(block.matkey, key.value_record);
        make_deck(block, output);
        if (output == deck_output::file)
            tally_deck();
        key = read_values(reader, {text_target(block.matkey)});
    }
    end_run();
}

}  // namespace njdeck
