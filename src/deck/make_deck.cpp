// Deck production: the file name from the key, the prepared fields, and the deck's bytes.
#include "deck/make_deck.h"

#include "deck/deck_template.h"
#include "deck/template_parse.h"
#include "recio/deck_writer.h"
#include "report/statement_trace.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <numeric>
#include <utility>

namespace njdeck {
namespace {

constexpr auto parsed_template = parse_template(deck_template);
constexpr plan_extent template_extent = extent_of(parsed_template);
constexpr auto plan =
    plan_of<template_extent.text_bytes, template_extent.steps>(parsed_template);

constexpr std::array<std::string_view, 1> plain_group = {plain_group_line};
constexpr std::size_t group_bytes = std::max(joined_bytes(plain_group), joined_bytes(beryllium_lines));
// Both group texts fill out the same width, so that either is copied as a whole.
constexpr auto plain_group_text = joined_lines<group_bytes>(plain_group);
constexpr auto beryllium_text = joined_lines<group_bytes>(beryllium_lines);

// A field's text is copied into the deck as this many bytes, of which the field's length
// count; the deck's bytes that follow it overwrite the rest.
constexpr std::size_t field_copy_bytes = 32;

// The most bytes a step can put into the deck.
constexpr std::size_t widest(const deck_step& step)
{
    switch (step.kind) {
    case step_kind::run:
        return step.length;
    case step_kind::field:
        return widest(step.field);
    case step_kind::sigz:
        return sigz_lines_bytes(sigz_capacity);
    case step_kind::group:
        return group_bytes;
    }
    return 0;
}

// The bytes a step copies into the deck, at least its widest text.
constexpr std::size_t copied(const deck_step& step)
{
    return step.kind == step_kind::field ? field_copy_bytes : widest(step);
}
static_assert(std::all_of(plan.step.begin(), plan.step.end(),
                          [](const deck_step& step) { return widest(step) <= copied(step); }));

constexpr std::size_t longest_deck = std::accumulate(
    plan.step.begin(), plan.step.end(), std::size_t{0},
    [](std::size_t bytes, const deck_step& step) { return bytes + widest(step); });

// Whether each field stands in a quoted title anywhere in the deck.
constexpr std::array<bool, field_count> quoted_in_deck = [] {
    std::array<bool, field_count> quoted{};
    for (const deck_step& step : plan.step)
        if (step.kind == step_kind::field && step.field.quoted)
            quoted.at(static_cast<std::size_t>(step.field.what)) = true;
    return quoted;
}();

// A fault inside strr names strr, called from the line of the field's statement. A field
// that begins with a non-blank is left as it is by strr, which is then not called.
std::string_view justified(std::span<char> field, call_site at = call_site::here())
{
    if (!field.empty() && field[0] != blank && field.size() <= strr_work_chars)
        return {field.data(), trimmed_length({field.data(), field.size()})};
    const strr_call traced(at, strr_body_line);
    return {field.data(), clamp_length(static_cast<long long>(strr(field)))};
}

// The digits of a number text, which stand right-justified before its blank: the text that
// strr would leave at the text's left. The deck takes them from where they stand.
std::string_view number_text_digits_of(const text_field<number_text_digits + 1>& text)
{
    const std::string_view chars = text;
    const std::size_t first = chars.find_first_not_of(blank);
    assert(first < number_text_digits);  // int_to_text writes a digit or asterisks
    return chars.substr(first, number_text_digits - first);
}

// Text in a buffer that can be read for as many bytes as a step copies.
struct copyable_text {
    const char* chars = nullptr;
    std::size_t length = 0;
};

// What a deck's places are filled with: each field as prepared, or inside a quoted title
// with each apostrophe written twice, the sigma-zero list lines and the group lines.
class place_texts {
public:
    explicit place_texts(const prepared_deck& deck)
        : sigz_{sigz_chars_.data(), put_sigz_lines(deck.sigz(), sigz_chars_)}
    {
        for (const template_field f : {template_field::label, template_field::tag,
                                       template_field::mx, template_field::matn,
                                       template_field::matg, template_field::nsigz}) {
            const std::string_view text = deck[f];
            std::copy(text.begin(), text.end(), plain_chars_[index(f)].begin());
            plain_[index(f)] = {plain_chars_[index(f)].data(), text.size()};
            const bool doubled = quoted_in_deck[index(f)] && text.find('\'') != std::string_view::npos;
            quoted_[index(f)] = doubled ? doubling_apostrophes(text, doubled_[index(f)])
                                        : plain_[index(f)];
        }
        const bool beryllium = is_beryllium(deck[template_field::label], deck[template_field::tag]);
        group_ = beryllium ? copyable_text{beryllium_text.data(), joined_bytes(beryllium_lines)}
                           : copyable_text{plain_group_text.data(), joined_bytes(plain_group)};
    }
    place_texts(const place_texts&) = delete;
    place_texts& operator=(const place_texts&) = delete;

    copyable_text operator[](const deck_step& step) const
    {
        switch (step.kind) {
        case step_kind::run:
            return {plan.run(step).data(), step.length};
        case step_kind::field:
            return step.field.quoted ? quoted_[index(step.field.what)] : plain_[index(step.field.what)];
        case step_kind::sigz:
            return sigz_;
        case step_kind::group:
            return group_;
        }
        return {};
    }

private:
    using field_chars = std::array<char, field_copy_bytes>;
    static std::size_t index(template_field f) { return static_cast<std::size_t>(f); }

    // The text put into out with each apostrophe twice.
    static copyable_text doubling_apostrophes(std::string_view text, field_chars& out)
    {
        std::size_t used = 0;
        for (const char c : text) {
            out[used++] = c;
            if (c == '\'')
                out[used++] = c;
        }
        return {out.data(), used};
    }

    std::array<field_chars, field_count> plain_chars_{};
    std::array<field_chars, field_count> doubled_{};
    std::array<copyable_text, field_count> plain_{};
    std::array<copyable_text, field_count> quoted_{};
    std::array<char, sigz_lines_bytes(sigz_capacity)> sigz_chars_{};
    copyable_text sigz_;
    copyable_text group_;
};

// One step of the plan, its kind and copy known at compile time; returns where the deck
// goes on.
template <std::size_t i>
char* put_step(char* at, const place_texts& texts)
{
    constexpr deck_step step = plan.step[i];
    const copyable_text text = texts[step];
    std::copy_n(text.chars, copied(step), at);
    return at + text.length;
}

template <std::size_t... i>
char* put_steps(char* at, const place_texts& texts, std::index_sequence<i...>)
{
    ((at = put_step<i>(at, texts)), ...);
    return at;
}

// Room for the longest deck and for the bytes a field's copy writes beyond it.
constexpr std::size_t deck_room_bytes = longest_deck + field_copy_bytes;
static_assert(deck_room_bytes <= output_block_bytes);

// The deck's bytes: the plan's runs with the places filled between them; returns their
// number.
std::size_t compose(const prepared_deck& deck, std::span<char, deck_room_bytes> out)
{
    const place_texts texts(deck);
    return static_cast<std::size_t>(
        put_steps(out.data(), texts, std::make_index_sequence<plan.step.size()>()) - out.data());
}

}  // namespace

prepared_deck::prepared_deck(material_block& block)
    : name_(deck_file_name(block.matkey)),
      numbers_{int_to_text(block.matn), int_to_text(block.matg), int_to_text(block.nsigz)},
      sigz_(std::span<const float>(block.sigz).first(
          std::min(clamp_length(block.nsigz), block.sigz.size())))
{
    text_[index(template_field::matn)] = number_text_digits_of(numbers_[0]);
    text_[index(template_field::matg)] = number_text_digits_of(numbers_[1]);
    text_[index(template_field::nsigz)] = number_text_digits_of(numbers_[2]);
    text_[index(template_field::tag)] = justified(block.srctag);
    text_[index(template_field::label)] = justified(block.matlabel);
    text_[index(template_field::mx)] = justified(block.mxname);
}

void make_deck(material_block& block, deck_writer& writer, block_observer& observer)
{
    const prepared_deck deck(block);
    writer.open(deck.name());
    if (!writer.refusal().empty())
        return;
    writer.commit(compose(deck, writer.room(deck_room_bytes).first<deck_room_bytes>()));
    writer.close();
    observer.deck_written(writer.in_place_reason(), writer.njoy_refusal());
    writer.counted();
}

void make_deck_dry(material_block& block, block_observer& observer)
{
    const prepared_deck deck(block);
    deck_name_check(deck.name());
    observer.deck_looked_at(njoy_refusal_at(deck.name()));
}

}  // namespace njdeck
