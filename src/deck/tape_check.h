// A block checked against the tape index: whether its material numbers are on the tapes, and
// whether the tapes hold the material its label names. The checked run (--check) does this
// for each block when the run has tape folders; a run that processes the decks (--njoy) looks
// up each block's tapes the same way, without a word, to learn which tapes go with its deck
// and whether it can be processed.
#pragma once

#include "deck/material_block.h"
#include "tapes/tape_index.h"

#include <cstdint>

namespace njdeck {

// The tapes of one block as the index gives them.
struct block_tapes {
    // The one neutron tape (NSUB 10) of matn; none when no tape or more than one holds it.
    const tape_material* neutron = nullptr;
    // The one photo-atomic tape (NSUB 3) of matg; none when no tape or more than one holds
    // it, or when its ZA is not 1000 Z of the label's Z.
    const tape_material* photo_atomic = nullptr;
    std::uint64_t warnings = 0;  // the warnings check_block_tapes reports for the block

    // A block is processed only with both its tapes.
    bool processed() const { return neutron != nullptr && photo_atomic != nullptr; }
};

// Reports, through report_warning:
//   73  no neutron tape holds matn, or several do (the first two named): not processed;
//   74  the neutron tape's ZA is not the label's Z and mass number, or its LISO is not the
//       label's state (0 for a ground state, 1 for a mass number that ends in m or m1, 2
//       for m2, ...); only for a label that gives Z and a mass number;
//   75  no photo-atomic tape holds matg, or several do, or its ZA is not 1000 Z of the
//       label's Z (for a label that gives Z): not processed.
// 73 and 74 name matn_record, 75 matg_record.
block_tapes check_block_tapes(const material_block& block, const tape_index& index,
                              std::uint64_t matn_record, std::uint64_t matg_record);

// The same tapes without a word (warnings counts what check_block_tapes would report): for a
// run whose checker has already reported on the block.
block_tapes find_block_tapes(const material_block& block, const tape_index& index);

}  // namespace njdeck
