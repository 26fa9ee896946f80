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
#include "tapes/tape_index.h"

#include <cstdint>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

namespace njdeck {

// What a run hands on beyond its decks (--njoy plans NJOY runs over them): each block whose
// deck was written or refused, with the record of its key, and then the end of the list.
class deck_sink {
public:
    virtual ~deck_sink() = default;
    // The writer tells whether the deck was refused, and the SHA-256 of one written.
    virtual void deck_done(const material_block& block, std::uint64_t key_record,
                           const deck_writer& writer) = 0;
    // After the last block, before the run ends; it may end the run itself.
    virtual void decks_done() = 0;
    // The line after the location line of a failure of the sink's own (which file), as
    // end_lines::failure_context gives it; 0 for none.
    virtual std::size_t failure_context(diag number, int unit, char* out,
                                        std::size_t out_size) const = 0;
};

struct run_options {
    bool check = false;    // report the warnings and end with the tally line
    bool dry_run = false;  // read and check, but create, open, change or remove no file
    // The decks go on to a deck_sink (--njoy, material_run::hand_decks_to), so that the run
    // ends with what the sink ends it with, and without the tally line, however it ends; the
    // deck writer is guarded for NJOY (deck_writer::guard_for_njoy).
    bool hands_decks_on = false;
    std::vector<std::string> tape_folders;  // --tapes: the folders of the ENDF-6 tapes
};

// Where a run is, for the line a failure adds after its location line: reading the first
// key, the key after a whole block (whose key and record the block still holds: a key read
// that fails stores nothing), a field of the block, or preparing or writing its deck.
struct run_progress {
    enum class doing : std::uint8_t { first_key, key, field, deck };
    enum class block_read : std::uint8_t { label, numbers, srctag, count, sigz, mxname, last_record };

    const material_block* block = nullptr;
    // None before the list is read. Not const: the line of 21 after a Ctrl-Z reads on.
    record_reader* reader = nullptr;
    byte_source* input = nullptr;
    // The field of the block being read that last took the text end_marker as its value (any
    // case), and its record: the end marker read as part of a block.
    std::string_view eof_field;
    std::uint64_t eof_record = 0;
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

    // The tapes of options.tape_folders, indexed as the run was made; none without folders.
    const tape_index* tapes() const { return tapes_ ? &*tapes_ : nullptr; }
    // From now on each deck written, and the end of the list, are handed to decks (for a run
    // whose options.hands_decks_on).
    void hand_decks_to(deck_sink& decks);

    std::size_t failure_context(diag number, int unit, char* out,
                                std::size_t out_size) const override;
    std::size_t closing_line(char* out, std::size_t out_size) const override;

private:
    // --check's look at the tapes, and a warning when their walk met too many entries.
    void check_tape_walk(const tape_index& tapes);

    run_options options_;
    tape_failure tape_failure_;  // the tape folder or file whose call failed
    std::optional<tape_index> tapes_;
    deck_sink* decks_ = nullptr;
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
