// Deck production: the file name from the key, the prepared fields, and the deck's bytes.
#include "deck/make_deck.h"

#include "deck/deck_template.h"
#include "deck/template_parse.h"
#include "recio/deck_writer.h"
#include "report/statement_trace.h"
#include "report/stop_signals.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <numeric>

namespace njdeck {
namespace {

constexpr auto parsed_template = parse_template(deck_template);
constexpr plan_extent template_extent = extent_of(parsed_template);
constexpr auto plan =
    plan_of<template_extent.text_bytes, template_extent.steps>(parsed_template);

constexpr std::array<std::string_view, 1> plain_group = {plain_group_line};
constexpr auto plain_group_text = joined_lines<joined_bytes(plain_group)>(plain_group);
constexpr auto beryllium_text = joined_lines<joined_bytes(beryllium_lines)>(beryllium_lines);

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
        return std::max(plain_group_text.size(), beryllium_text.size());
    }
    return 0;
}

constexpr std::size_t longest_deck = std::accumulate(
    plan.step.begin(), plan.step.end(), std::size_t{0},
    [](std::size_t bytes, const deck_step& step) { return bytes + widest(step); });

// A fault inside strr names strr, called from the line of the field's statement. A field
// that begins with a non-blank is left as it is by strr, which is then not called.
std::string_view justified(std::span<char> field, call_site at = call_site::here())
{
    if (!field.empty() && field[0] != blank && field.size() <= strr_work_chars)
        return {field.data(), trimmed_length({field.data(), field.size()})};
    const strr_call traced(at, strr_body_line);
    return {field.data(), clamp_length(static_cast<long long>(strr(field)))};
}

// A number text with its blanks moved to the end, as strr would leave it.
text_field<number_text_digits + 1> left_justified(text_field<number_text_digits + 1> text)
{
    text_field<number_text_digits + 1> left;
    adjust_left(left, text);
    return left;
}

// The widest field written twice over.
constexpr std::size_t doubled_chars = 2 * std::max({widest(template_field::label),
                                                    widest(template_field::tag),
                                                    widest(template_field::mx)});

// What a deck's places are filled with: each field as prepared, or inside a quoted title
// with each apostrophe written twice, the sigma-zero list lines and the group lines.
class place_texts {
public:
    explicit place_texts(const prepared_deck& deck)
        : sigz_{sigz_chars_, put_sigz_lines(deck.sigz(), sigz_chars_)}
    {
        for (const template_field f : {template_field::label, template_field::tag,
                                       template_field::mx, template_field::matn,
                                       template_field::matg, template_field::nsigz}) {
            plain_[index(f)] = deck[f];
            quoted_[index(f)] = doubling_apostrophes(deck[f], doubled_[index(f)]);
        }
        const bool beryllium = is_beryllium(deck[template_field::label], deck[template_field::tag]);
        group_ = beryllium ? std::string_view(beryllium_text.data(), beryllium_text.size())
                           : std::string_view(plain_group_text.data(), plain_group_text.size());
    }
    place_texts(const place_texts&) = delete;
    place_texts& operator=(const place_texts&) = delete;

    std::string_view operator[](const deck_step& step) const
    {
        switch (step.kind) {
        case step_kind::run:
            return plan.run(step);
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
    static std::size_t index(template_field f) { return static_cast<std::size_t>(f); }

    // The text, or its copy in out with each apostrophe twice when it holds one.
    static std::string_view doubling_apostrophes(std::string_view text,
                                                 std::span<char, doubled_chars> out)
    {
        if (text.find('\'') == std::string_view::npos)
            return text;
        std::size_t used = 0;
        for (const char c : text) {
            out[used++] = c;
            if (c == '\'')
                out[used++] = c;
        }
        return {out.data(), used};
    }

    std::array<std::string_view, field_count> plain_{};
    std::array<std::string_view, field_count> quoted_{};
    std::array<std::array<char, doubled_chars>, field_count> doubled_{};
    char sigz_chars_[sigz_lines_bytes(sigz_capacity)] = {};
    std::string_view sigz_;
    std::string_view group_;
};

// The deck's bytes: the plan's runs with the places filled between them; returns their
// number.
std::size_t compose(const prepared_deck& deck, std::span<char, longest_deck> out)
{
    const place_texts texts(deck);
    std::size_t used = 0;
    for (const deck_step& step : plan.step) {
        const std::string_view bytes = texts[step];
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
        used += bytes.size();
    }
    return used;
}

}  // namespace

text_field<deck_name_chars> deck_file_name(std::string_view matkey)
{
    assert(matkey.size() == decltype(material_block::matkey)::size());
    text_field<5> right;
    adjust_right(right, matkey);
    text_field<9> suffixed;
    assign_padded(suffixed.span().first(5), right);
    assign_padded(suffixed.span().subspan(5), deck_suffix);
    text_field<9> left;
    adjust_left(left, suffixed);
    text_field<deck_name_chars> name;
    assign_padded(name, left);
    return name;
}

prepared_deck::prepared_deck(material_block& block)
    : name_(deck_file_name(block.matkey)),
      numbers_{left_justified(int_to_text(block.matn)), left_justified(int_to_text(block.matg)),
               left_justified(int_to_text(block.nsigz))},
      sigz_(std::span<const float>(block.sigz).first(
          std::min(clamp_length(block.nsigz), block.sigz.size())))
{
    text_[index(template_field::matn)] = justified(numbers_[0]);
    text_[index(template_field::matg)] = justified(numbers_[1]);
    text_[index(template_field::nsigz)] = justified(numbers_[2]);
    text_[index(template_field::tag)] = justified(block.srctag);
    text_[index(template_field::label)] = justified(block.matlabel);
    text_[index(template_field::mx)] = justified(block.mxname);
}

void make_deck(material_block& block, block_observer& observer)
{
    const prepared_deck deck(block);
    deck_open(deck.name());
    char bytes[longest_deck];
    deck_bytes({bytes, compose(deck, bytes)});
    deck_close();
    observer.deck_written();
    release_stops();
}

void make_deck_dry(material_block& block)
{
    const prepared_deck deck(block);
    deck_name_check(deck.name());
}

}  // namespace njdeck
