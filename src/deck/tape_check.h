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

// Why a block has no tape of a kind.
enum class missing_tape : std::uint8_t {
    none,             // the tape is there
    on_no_tape,       // no tape of its kind holds the material
    on_several,       // more than one does
    another_element,  // the one photo-atomic tape that holds it is of another element
};

// The tapes of one block as the index gives them.
struct block_tapes {
    // The one neutron tape (NSUB 10) of matn; none when no tape or more than one holds it.
    const tape_material* neutron = nullptr;
    // The one photo-atomic tape (NSUB 3) of matg; none when no tape or more than one holds
    // it, or when its ZA is not 1000 Z of the neutron tape's Z (of the label's without one).
    const tape_material* photo_atomic = nullptr;
    missing_tape neutron_missing = missing_tape::none;       // why neutron is none
    missing_tape photo_atomic_missing = missing_tape::none;  // why photo_atomic is none
    // The first of the two that NJOY cannot read as it stands; none when it reads both.
    const tape_material* unreadable = nullptr;
    std::uint64_t warnings = 0;  // the warnings check_block_tapes reports for the block
    bool on_no_tape = false;     // a material of the block is on no tape of its kind

    // A block is processed only with both its tapes, each of which NJOY reads as it stands.
    bool processed() const
    {
        return neutron != nullptr && photo_atomic != nullptr && unreadable == nullptr;
    }
};

// Reports, through report_warning:
//   73  no neutron tape holds matn, or several do (the first two named): not processed; on
//       no tape, with the counts of the files the folders pass over that may hold it
//       (compressed, dangling links, unreadable) and the first three of their names;
//   74  the neutron tape's ZA is not the label's Z and mass number, or its LISO is not the
//       label's state (0 for a ground state, 1 for a mass number that ends in m or m1, 2
//       for m2, ...); only for a label that gives Z and a mass number, and by the Z that its
//       symbol and material numbers agree on where they call its own Z wrong (warning 90);
//   75  no photo-atomic tape holds matg, or several do, or its ZA is not 1000 Z of the
//       neutron tape's Z (without a neutron tape, of the label's Z as 74 takes it): not
//       processed;
//   110 to 112, for each of the two tapes: NJOY cannot read it as it stands (no TPID line,
//       lines before it, a head whose MAT is not its sections'): not processed.
// The warnings of the neutron tape name matn_record, those of the photo-atomic tape
// matg_record.
block_tapes check_block_tapes(const material_block& block, const tape_index& index,
                              std::uint64_t matn_record, std::uint64_t matg_record);

// 113 for each compressed file under the tape folders, on the record; returns how many. For
// the first block whose material is on no tape, once in a run.
std::uint64_t report_compressed_files(const tape_index& index, std::uint64_t record);

// 114 (for unit 20, on no record) when files or folders under the tape folders cannot be
// read: their count and the first three names. Returns the warnings reported, 0 or 1.
std::uint64_t report_unreadable_files(const tape_index& index);

// Whether NJOY reads the tape as it stands; when not, reports the warning that says why
// and what to do (110, 111 or 112, as above) on the record.
bool check_tape_readable(const tape_material& tape, std::uint64_t record);

// The same tapes without a word (warnings counts what check_block_tapes would report): for a
// run whose checker has already reported on the block.
block_tapes find_block_tapes(const material_block& block, const tape_index& index);

}  // namespace njdeck
