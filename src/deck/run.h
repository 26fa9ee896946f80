// The run driver: reads material blocks until an end-marker key and writes one deck per
// complete block. A run never returns: it ends through end_run or a diagnostic, and a
// diagnostic of a read or of a deck file is followed by a line that says what was being read
// or which deck was being written.
#pragma once

#include "deck/block_check.h"
#include "deck/material_block.h"
#include "recio/byte_source.h"
#include "recio/deck_writer.h"
#include "recio/record_reader.h"
#include "report/diagnostics.h"

#include <cstdint>

namespace njdeck {

struct run_options {
    bool check = false;    // report the warnings and end with the tally line
    bool dry_run = false;  // read and check, but create, open, change or remove no file
};

// Where a run is, for the line a failure adds after its location line: reading the first
// key, the key after a whole block (whose key and record the block still holds: a key read
// that fails stores nothing), a field of the block, or preparing or writing its deck.
struct run_progress {
    enum class doing : std::uint8_t { first_key, key, field, deck };
    enum class block_read : std::uint8_t { label, numbers, srctag, count, sigz, mxname, last_record };

    const material_block* block = nullptr;
    const record_reader* reader = nullptr;  // none before the list is read
    doing now = doing::first_key;
    block_read field = block_read::label;
    std::uint64_t first = 0;  // the record of the key of the block read or written, or last done
    std::size_t sigz_count = 0;
};

// One run over a material list and all it keeps: the block being read, the checker of a
// checked run, and where the run is. From its making on it gives the ends of the process
// their lines, so that with options.check a failure before the list is read (it cannot be
// opened) closes with the tally as a checked run does. Made once for the process, where it
// outlives every end.
class material_run final : public end_lines {
public:
    explicit material_run(run_options options);
    material_run(const material_run&) = delete;
    material_run& operator=(const material_run&) = delete;
    ~material_run() = default;

    // With options.check every warning is reported as its read is done, and the run ends
    // with the tally line; with options.dry_run the decks are prepared and their names
    // checked, but no file is touched.
    [[noreturn]] void read(byte_source& input);

    std::size_t failure_context(diag number, int unit, char* out,
                                std::size_t out_size) const override;
    std::size_t closing_line(char* out, std::size_t out_size) const override;

private:
    run_options options_;
    block_check checker_;
    block_observer plain_;
    block_observer& observer_;  // the checker for a checked run, else one that looks at nothing
    material_block block_;
    run_progress progress_;
    deck_writer writer_;  // the run's deck connection, handed to each deck
};

// A run of its own over the input: material_run(options).read(input).
[[noreturn]] void run(byte_source& input, run_options options = {});

}  // namespace njdeck
