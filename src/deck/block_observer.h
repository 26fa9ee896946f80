// What a run does with each read of a material block as soon as it is done. A plain run
// holds a block_observer, which looks at nothing and counts nothing; a checked run (--check)
// holds a block_check (deck/block_check.h), which warns of what each read left.
#pragma once

#include "deck/material_block.h"
#include "recio/byte_source.h"
#include "recio/record_reader.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

class block_observer {
public:
    virtual ~block_observer() = default;

    // The start of the input, looked at before the first read.
    virtual void input_start(record_reader&) {}
    // Each takes the block as the read left it, the read's outcome and, for a free-format
    // read, the note of each field it read.
    virtual void key(const material_block&, const read_outcome&, const element_note&) {}
    virtual void label(const material_block&, const read_outcome&, const element_note&) {}
    // notes: those of matn and matg.
    virtual void material_numbers(const material_block&, const read_outcome&,
                                  std::span<const element_note, 2>)
    {
    }
    virtual void source_tag(const material_block&, const read_outcome&) {}
    virtual void count(const material_block&, const read_outcome&, const element_note&) {}
    // sigz: the values read; notes: the note of each.
    virtual void sigz(std::span<const float>, const read_outcome&, std::span<const element_note>)
    {
    }
    virtual void mxname(const material_block&, const read_outcome&, const element_note&) {}
    virtual void last_record(const read_outcome&) {}
    // The deck of the key matkey, read on key_record, is about to be written.
    virtual void deck(std::string_view, std::uint64_t) {}
    // The block's deck stands complete in its file; in_place_reason says why an existing
    // deck was written in place rather than replaced in one step, njoy_refusal why --njoy
    // would not have written it (deck_writer::njoy_refusal); each empty when there is none.
    virtual void deck_written(std::string_view /*in_place_reason*/, std::string_view /*njoy_refusal*/)
    {
    }
    // The deck of a dry run, not written: njoy_refusal says why --njoy would not write it.
    virtual void deck_looked_at(std::string_view /*njoy_refusal*/) {}
    // The end marker of end_record ends the run; the rest of the input may be looked at.
    virtual void input_end(byte_source&, record_reader&, std::uint64_t) {}
};

}  // namespace njdeck
