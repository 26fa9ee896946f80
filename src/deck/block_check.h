// The warnings of a checked run (--check): each read of a material block is looked at as
// soon as it is done, so that the warnings come out in the order of the records, and those
// met before an error that ends the run stay on standard error. Without --check every call
// returns at once.
#pragma once

#include "deck/deck_names.h"
#include "deck/material_block.h"
#include "recio/record_reader.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

class block_check {
public:
    explicit block_check(bool on) : on_(on) {}

    // Each takes the block as the read left it and the read's outcome.
    void key(const material_block& block, const read_outcome& read) const;
    void label(const material_block& block, const read_outcome& read) const;
    // records: the records of matn and matg.
    void material_numbers(const material_block& block, const read_outcome& read,
                          std::span<const std::uint64_t, 2> records) const;
    void source_tag(const material_block& block, const read_outcome& read) const;
    void count(const material_block& block, const read_outcome& read) const;
    // sigz: the values read; records: the record of each.
    void sigz(std::span<const float> sigz, const read_outcome& read,
              std::span<const std::uint64_t> records) const;
    void mxname(const material_block& block, const read_outcome& read) const;
    void last_record(const read_outcome& read) const;
    // The deck of the key matkey, read on key_record, is about to be written.
    void deck(std::string_view matkey, std::uint64_t key_record);

private:
    bool on_;
    deck_name_table written_;
};

}  // namespace njdeck
