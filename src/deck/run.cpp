// The run driver: one material block after another until an end-marker key.
#include "deck/run.h"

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

// Records 2 to 8 of a block; record 1, the key, is already read.
void read_block(record_reader& reader)
{
    read_values(reader, {text_target(block.matlabel)});
    read_values(reader, {integer_target(block.matn), integer_target(block.matg)});
    read_columns(reader, block.srctag);
    // A count above the list's capacity would give a deck whose count and values disagree.
    read_count(reader, block.nsigz, static_cast<std::int32_t>(sigz_capacity), diag::too_many_sigz);
    const std::size_t count = clamp_length(block.nsigz);
    read_values(reader, {real_target(std::span<float>(block.sigz).first(count))});
    read_values(reader, {text_target(block.mxname)});
    skip_record(reader);
}

}  // namespace

void run(byte_source& input)
{
    record_reader reader(input);
    read_values(reader, {text_target(block.matkey)});
    while (!is_end_marker(block.matkey)) {
        read_block(reader);
        make_deck(block);
        read_values(reader, {text_target(block.matkey)});
    }
    end_run();
}

}  // namespace njdeck
