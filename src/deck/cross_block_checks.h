// The checks of a checked run that hold a block against the other blocks of its list: a deck
// name written before, a MATXS name that another block has, a numeric key that is another
// block's neutron material number; and, at the end, the list's decks against the .nji files
// of other lists in the current folder. What they keep of each block is a few bytes in
// tables that grow with the list.
#pragma once

#include "deck/deck_names.h"
#include "deck/material_block.h"
#include "deck/number_table.h"
#include "deck/warning_tally.h"

#include <cstdint>
#include <string_view>

namespace njdeck {

// What a check keeps of a block for the later ones: its key and the record of the key.
struct block_seen {
    std::uint64_t key = 0;  // packed_text of the key without its outer blanks
    std::uint64_t key_record = 0;
};

class cross_block_checks {
public:
    explicit cross_block_checks(warning_tally& warnings) : warnings_(warnings) {}

    // name: the file name of the deck of the block about to be written, from its key on
    // key_record: 45 when a deck of that name was written before.
    void check_deck_name(std::string_view name, std::uint64_t key_record);
    // block: the block whose MATXS name was read on record.
    void check_mxname_twice(std::string_view mxname, std::uint64_t record, const block_seen& block);
    // Once the material numbers of block (seen as this_block) are read.
    void check_keys_of_others(const material_block& block, const block_seen& this_block);
    // At the end marker on end_record, in a run that writes its decks: the .nji files of the
    // current folder that the run did not write (88), looked at only when a deck went into
    // that folder.
    void check_other_decks(std::uint64_t end_record);

private:
    struct numeric_key {
        block_seen block;
        std::int32_t matn = 0;
        bool told = false;  // 87 was given for this key
    };

    warning_tally& warnings_;
    deck_name_table written_;
    number_table<block_seen> mxnames_;
    number_table<block_seen> first_of_matn_;
    number_table<numeric_key> numeric_keys_;
    bool wrote_here_ = false;  // a deck went into the current folder
};

}  // namespace njdeck
