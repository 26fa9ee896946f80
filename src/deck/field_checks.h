// The checks of a checked run that look at one field of a block as its read left it: how
// its text was read (cut to its field, run on past its record, cut by a slash, nothing
// given), its bytes, its value (the label's Z against the material numbers, the sigma-zero
// values, the source tag, the MATXS name) and what stands after it on its record. Each
// warns at once, so that the warnings come in the order of the records.
#pragma once

#include "deck/material_block.h"
#include "deck/material_label.h"
#include "deck/warning_tally.h"
#include "recio/record_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

class field_checks {
public:
    explicit field_checks(warning_tally& warnings) : warnings_(warnings) {}

    // The input is not text (a compressed or UTF-16 file): from now on no text's length or
    // bytes are looked at, which would only say so again for every field.
    void input_not_text() { not_text_ = true; }

    // Each takes the block as the read of its field left it, the read's outcome and the note
    // of each field it read, and looks at the rest of the field's record too unless said.
    void check_key(const material_block& block, const read_outcome& read, const element_note& note);
    void check_label(const material_block& block, const read_outcome& read,
                     const element_note& note);
    // The numbers' ranges and the label's Z and symbol against them. Not the rest of their
    // record, which comes after the checks against the other blocks.
    void check_material_numbers(const material_block& block, std::span<const element_note, 2> notes);
    void check_source_tag(const material_block& block, const read_outcome& read);
    void check_count(const material_block& block, const read_outcome& read,
                     const element_note& note);
    void check_sigz(std::span<const float> sigz, const read_outcome& read,
                    std::span<const element_note> notes);
    // The MATXS name in two steps, on either side of the look at the names of the other
    // blocks: how its text was read; then its value and the rest of its record.
    void check_mxname_read(const material_block& block, const read_outcome& read,
                           const element_note& note);
    void check_mxname_value(const material_block& block, const read_outcome& read);
    void check_last_record(const read_outcome& read);
    void check_rest(const read_outcome& read);
    // name: the deck's file name, made from the key on record.
    void check_hidden_deck(std::string_view name, std::uint64_t record);

private:
    // What the field's bytes go into, the deck or its file name.
    static constexpr std::string_view into_deck = "the deck";
    static constexpr std::string_view into_file_name = "the deck's file name";

    // name: the field's name (field_name).
    void check_text_read(std::string_view name, std::string_view field, const read_outcome& read,
                         const element_note& note, std::string_view where);
    void check_length(std::string_view name, std::string_view field, const read_outcome& read);
    void check_control(std::string_view name, std::string_view field, std::uint64_t record,
                       std::string_view where);
    void check_not_ascii(std::string_view name, std::string_view field, std::uint64_t record,
                         std::string_view where);
    void check_apostrophe(std::string_view name, std::string_view field, std::uint64_t record);
    void check_bytes(std::string_view name, std::string_view field, std::uint64_t record,
                     std::string_view where);
    void check_long_quote(std::string_view name, const read_outcome& read);
    void check_slash_cut(std::string_view name, std::string_view field, const read_outcome& read);
    void check_given_text(std::string_view name, std::string_view field, const element_note& note);
    void check_given_number(std::string_view name, std::int32_t number, const element_note& note);
    void check_eof_like_key(std::string_view key, std::uint64_t record);
    void warn_material_range(std::int32_t number, std::uint64_t record);
    // The label's Z against its symbol and the material numbers.
    bool check_label_z(const material_block& block, const label_element& element,
                       std::uint64_t record);
    void warn_symbol(std::string_view label, int z, std::string_view symbol,
                     std::string_view right, std::uint64_t record);
    // element: the block's label taken apart, once for the three checks of its Z.
    void check_matn_of_element(const material_block& block, const label_element& element,
                               std::uint64_t record);
    void check_matg_of_element(const material_block& block, const label_element& element,
                               std::uint64_t record);
    void warn_source_tag_rest(std::string_view tag, std::uint64_t record);
    void check_source_tag_signs(std::string_view tag, std::uint64_t record);
    void check_beryllium_near(const material_block& block, std::uint64_t record);
    struct sigz_field;
    void check_sigz_value(const sigz_field& field, const sigz_field* before, std::size_t i,
                          std::uint64_t record);
    void check_sigz_rounded(float value, const sigz_field& field, std::size_t i,
                            std::uint64_t record);
    void check_given_sigz(std::span<const float> sigz, std::span<const element_note> notes,
                          std::size_t first);
    bool check_sigz_exponents(std::span<const float> sigz, std::span<const element_note> notes);
    bool check_mxname_as_sigz(std::span<const float> sigz, std::span<const element_note> notes);

    warning_tally& warnings_;
    std::uint64_t label_record_ = 0;
    std::int32_t matn_ = 0;  // the block's neutron material number
    bool not_text_ = false;
};

}  // namespace njdeck
