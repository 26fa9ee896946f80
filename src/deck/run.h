// The run driver: reads material blocks until an end-marker key and writes one deck per
// complete block. It never returns: the run ends through end_run or a diagnostic, and a
// diagnostic of a read or of a deck file is followed by a line that says what was being read
// or which deck was being written.
#pragma once

#include "recio/byte_source.h"

#include <string>
#include <vector>

namespace njdeck {

struct run_options {
    bool check = false;    // report the warnings and end with the tally line
    bool dry_run = false;  // read and check, but create, open, change or remove no file
    std::vector<std::string> tape_folders;  // --tapes: the folders of the ENDF-6 tapes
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
