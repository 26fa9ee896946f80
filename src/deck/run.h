// The run driver: reads material blocks until an end-marker key and writes one deck per
// complete block. It never returns: the run ends through end_run or a diagnostic, and a
// diagnostic of a read or of a deck file is followed by a line that says what was being read
// or which deck was being written.
#pragma once

#include "deck/material_block.h"
#include "recio/byte_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace njdeck {

class tape_index;

// What a run hands on beyond its decks (--njoy plans NJOY runs over them): each block whose
// deck was written, with the record of its key, and then the end of the list.
class deck_sink {
public:
    virtual ~deck_sink() = default;
    virtual void deck_done(const material_block& block, std::uint64_t key_record) = 0;
    // After the last block, before the run ends; it may end the run itself.
    virtual void decks_done() = 0;
};

struct run_options {
    bool check = false;    // report the warnings and end with the tally line
    bool dry_run = false;  // read and check, but create, open, change or remove no file
    deck_sink* decks = nullptr;  // told of every deck written, when set
    std::vector<std::string> tape_folders;  // --tapes: the folders of the ENDF-6 tapes
    // The tapes of tape_folders when they are indexed already (for --njoy, which needs them
    // too), so that they are indexed once.
    const tape_index* indexed_tapes = nullptr;
};

// With options.check every warning is reported as its read is done, and the run ends with
// the tally line; with options.dry_run the decks are prepared and their names checked, but
// no file is touched.
[[noreturn]] void run(byte_source& input, const run_options& options = {});

// From this call on, with options.check, every end closes with the tally line, so that a
// failure before run (the material list cannot be opened) ends as a checked run does. run
// does the same for itself.
void prepare_ending(const run_options& options);

}  // namespace njdeck
