// The observer of a checked run (--check): it reports the warnings in the order of the
// records, so that those met before an error that ends the run stay on standard error, and
// keeps the run's tally.
#pragma once

#include "deck/block_observer.h"
#include "deck/deck_names.h"
#include "deck/material_block.h"
#include "deck/material_label.h"
#include "recio/deck_writer.h"
#include "deck/number_table.h"
#include "recio/record_reader.h"
#include "report/diagnostics.h"
#include "tapes/tape_index.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace njdeck {

class block_check final : public block_observer {
public:
    // How long the look after the end marker waits for a byte from an input that is neither
    // a regular file nor a terminal before it takes the input as ended.
    static constexpr int quiet_input_bound_ms = 1000;

    // A UTF-16 byte order mark gives 64.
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
    // Another end marker further on gives 66: in a regular file, or in any other input but
    // a terminal until no byte has come for about a second. Decks of another list in the
    // current folder give 88.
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
    void warn(diag number, std::uint64_t record, std::initializer_list<message_insert> inserts = {});
    void check_length(std::string_view name, std::string_view field, const read_outcome& read);
    // where: what the field's bytes go into, the deck or its file name.
    void check_control(std::string_view name, std::string_view field, std::uint64_t record,
                       std::string_view where);
    void check_not_ascii(std::string_view name, std::string_view field, std::uint64_t record,
                         std::string_view where);
    void check_apostrophe(std::string_view name, std::string_view field, std::uint64_t record);
    void check_rest(const read_outcome& read);
    void check_bytes(std::string_view name, std::string_view field, std::uint64_t record,
                     std::string_view where);
    void check_text(std::string_view name, std::string_view field, const read_outcome& read,
                    std::string_view where);
    void warn_material_range(std::int32_t number, std::uint64_t record);
    void warn_source_tag_rest(std::string_view tag, std::uint64_t record);
    // The label's Z against its symbol and the material numbers.
    void warn_symbol(std::string_view label, int z, std::string_view symbol,
                     std::string_view right, std::uint64_t record);
    // element: the block's label taken apart, once for the three checks of its Z.
    void check_matn_of_element(const material_block& block, const label_element& element,
                               std::uint64_t record);
    void check_matg_of_element(const material_block& block, const label_element& element,
                               std::uint64_t record);
    struct sigz_field;
    void check_sigz_value(const sigz_field& field, const sigz_field* before, std::size_t i,
                          std::uint64_t record);
    // name: the field's name (field_name).
    void check_given_text(std::string_view name, std::string_view field, const element_note& note);
    void check_given_number(std::string_view name, std::int32_t number, const element_note& note);
    void check_given_sigz(std::span<const float> sigz, std::span<const element_note> notes,
                          std::size_t first);
    void check_eof_like_key(std::string_view key, std::uint64_t record);

    // The second round of checks, in block_check_more.cpp but for check_label_z (90) and
    // check_sigz_rounded (81), which are in block_check.cpp.
    void check_not_text(record_reader& reader);
    void check_beryllium_near(const material_block& block, std::uint64_t record);
    void check_slash_cut(std::string_view name, std::string_view field, const read_outcome& read);
    void check_source_tag_signs(std::string_view tag, std::uint64_t record);
    void check_long_quote(std::string_view name, const read_outcome& read);
    void check_hidden_deck(std::string_view name, std::uint64_t record);
    bool check_label_z(const material_block& block, const label_element& element,
                       std::uint64_t record);
    bool check_sigz_exponents(std::span<const float> sigz, std::span<const element_note> notes);
    bool check_mxname_as_sigz(std::span<const float> sigz, std::span<const element_note> notes);
    void check_sigz_rounded(float value, const sigz_field& field, std::size_t i,
                            std::uint64_t record);
    void check_mxname_twice(std::string_view mxname, std::uint64_t record);
    void check_keys_of_others(const material_block& block);
    void check_other_decks(std::uint64_t end_record);
    void note_deck_name(std::string_view stem);

    // What a check keeps of a block for the later ones: its key and the record of the key.
    struct block_seen {
        std::uint64_t key = 0;  // packed_text of the key without its outer blanks
        std::uint64_t key_record = 0;
    };
    struct numeric_key {
        block_seen block;
        std::int32_t matn = 0;
        bool told = false;  // 87 was given for this key
    };

    void check_tapes(const material_block& block, std::span<const element_note, 2> notes);

    std::optional<tape_index> tapes_;
    deck_name_table written_;
    // The file name of the deck being written.
    text_field<deck_name_chars> deck_file_;
    number_table<block_seen> mxnames_;
    number_table<block_seen> first_of_matn_;
    number_table<numeric_key> numeric_keys_;
    std::uint64_t key_of_block_ = 0;  // packed_text of the block's key without its outer blanks
    std::uint64_t key_record_ = 0;
    std::uint64_t label_record_ = 0;
    std::int32_t matn_ = 0;  // the block's neutron material number
    bool not_text_ = false;
    bool compressed_told_ = false;  // 113 was given for the compressed files of the tapes
    bool writes_decks_ = true;
    bool wrote_here_ = false;  // a deck went into the current folder
    std::atomic<std::uint64_t> blocks_ = 0;
    std::atomic<std::uint64_t> decks_ = 0;
    std::atomic<std::uint64_t> warnings_ = 0;
};

}  // namespace njdeck
