// The observer of a checked run (--check): it reports the warnings in the order of the
// records, so that those met before an error that ends the run stay on standard error, and
// keeps the run's tally. It composes the checks of one field (deck/field_checks.h), those
// across blocks (deck/cross_block_checks.h) and those of the input as a whole
// (deck/input_checks.h), and says itself what became of each deck.
#pragma once

#include "deck/block_observer.h"
#include "deck/cross_block_checks.h"
#include "deck/field_checks.h"
#include "deck/warning_tally.h"
#include "recio/byte_source.h"
#include "recio/deck_writer.h"
#include "recio/record_reader.h"
#include "tapes/tape_index.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace njdeck {

class block_check final : public block_observer {
public:
    void input_start(record_reader& reader) override;
    void key(const material_block& block, const read_outcome& read,
             const element_note& note) override;
    void label(const material_block& block, const read_outcome& read,
               const element_note& note) override;
    void material_numbers(const material_block& block, const read_outcome& read,
                          std::span<const element_note, 2> notes) override;
    void source_tag(const material_block& block, const read_outcome& read) override;
    void count(const material_block& block, const read_outcome& read,
               const element_note& note) override;
    void sigz(std::span<const float> sigz, const read_outcome& read,
              std::span<const element_note> notes) override;
    void mxname(const material_block& block, const read_outcome& read,
                const element_note& note) override;
    void last_record(const read_outcome& read) override;
    void deck(std::string_view matkey, std::uint64_t key_record) override;
    void deck_written(std::string_view in_place_reason, std::string_view njoy_refusal) override;
    void deck_looked_at(std::string_view njoy_refusal) override;
    // Decks of another list in the current folder give 88.
    void input_end(byte_source& input, record_reader& reader, std::uint64_t end_record) override;

    // Whether the run writes its decks (not a dry run): only then is the folder looked at.
    void set_writes_decks(bool writes) { writes_decks_ = writes; }
    // From now on each block's material numbers and label are checked against the tapes of
    // the index too (73 to 75, 110 to 113, deck/tape_check.h); what under the folders cannot
    // be read is said at once (114).
    void use_tapes(tape_index tapes);

    // The tally line of what the run has done so far:
    //   Checked {blocks} material blocks: {decks} decks written, {warnings} warnings.
    // with each noun in the singular for a count of 1.
    // Composed into out; returns its length. Async-signal-safe, for a stop signal's end.
    std::size_t compose_tally(char* out, std::size_t out_size) const;

private:
    void check_tapes(const material_block& block, std::span<const element_note, 2> notes);

    warning_tally warnings_;
    field_checks fields_{warnings_};
    cross_block_checks across_{warnings_};
    std::optional<tape_index> tapes_;
    // The file name of the deck being written.
    text_field<deck_name_chars> deck_file_;
    block_seen block_;  // the block being read
    bool compressed_told_ = false;  // 113 was given for the compressed files of the tapes
    bool writes_decks_ = true;
    std::atomic<std::uint64_t> blocks_ = 0;
    std::atomic<std::uint64_t> decks_ = 0;
};

}  // namespace njdeck
