// The deck template taken apart at compile time: each line becomes literal runs and fields
// in order, or stands for the sigma-zero list lines or the beryllium lines. A field that
// stands between apostrophes of its line is marked quoted. A placeholder that names no field
// stops the build. The parsed lines are then laid out as the deck's plan: runs of constant
// bytes that span whole lines with their CR LF, and the places filled between them.
#pragma once

#include "deck/material_block.h"
#include "recio/deck_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace njdeck {

// The fields a template line can carry; none marks a literal run.
enum class template_field : std::uint8_t { none, label, tag, mx, matn, matg, nsigz };
inline constexpr std::size_t field_count = 7;

// The widest text a field can stand for.
constexpr std::size_t widest(template_field f)
{
    switch (f) {
    case template_field::none:
        return 0;
    case template_field::label:
        return decltype(material_block::matlabel)::size();
    case template_field::tag:
        return decltype(material_block::srctag)::size();
    case template_field::mx:
        return decltype(material_block::mxname)::size();
    case template_field::matn:
    case template_field::matg:
    case template_field::nsigz:
        return number_text_digits;  // digits, a sign and digits, or asterisks
    }
    return 0;
}

// Not constexpr: reaching one of these while the template is parsed stops the build, with
// its name in the compiler's message.
inline void deck_template_placeholder_names_no_field() {}
inline void deck_template_placeholder_is_not_closed() {}

inline constexpr std::string_view sigz_place = "{sigz}";
inline constexpr std::string_view beryllium_place = "{beryllium}";

consteval template_field field_named(std::string_view name)
{
    constexpr std::array<std::string_view, field_count> names = {"",     "label", "tag",  "mx",
                                                                 "matn", "matg",  "nsigz"};
    const auto found = std::find(names.begin() + 1, names.end(), name);
    if (found == names.end())
        deck_template_placeholder_names_no_field();
    return static_cast<template_field>(found - names.begin());
}

struct template_piece {
    template_field what = template_field::none;
    std::string_view literal;  // template_field::none only
    // Inside a quoted title: each apostrophe of the field is written twice, which NJOY
    // reads as one.
    bool quoted = false;
};

enum class line_kind : std::uint8_t { built, sigz, beryllium };

struct parsed_line {
    line_kind kind = line_kind::built;
    std::array<template_piece, 8> pieces{};
    std::size_t count = 0;

    constexpr void add(const template_piece& piece) { pieces.at(count++) = piece; }
};

consteval parsed_line parse_line(std::string_view line)
{
    parsed_line parsed;
    if (line == sigz_place || line == beryllium_place) {
        parsed.kind = line == sigz_place ? line_kind::sigz : line_kind::beryllium;
        return parsed;
    }
    bool quoted = false;
    while (!line.empty()) {
        const std::size_t open = std::min(line.find('{'), line.size());
        if (open > 0) {
            const std::string_view literal = line.substr(0, open);
            parsed.add({template_field::none, literal});
            quoted = quoted != (std::count(literal.begin(), literal.end(), '\'') % 2 == 1);
        }
        line.remove_prefix(open);
        if (line.empty())
            break;
        const std::size_t close = line.find('}');
        if (close == std::string_view::npos)
            deck_template_placeholder_is_not_closed();
        parsed.add({field_named(line.substr(1, close - 1)), {}, quoted});
        line.remove_prefix(close + 1);
    }
    return parsed;
}

template <std::size_t lines>
consteval std::array<parsed_line, lines> parse_template(const std::string_view (&text)[lines])
{
    std::array<parsed_line, lines> parsed{};
    for (std::size_t i = 0; i < lines; ++i)
        parsed[i] = parse_line(text[i]);
    return parsed;
}

// The longest text a piece can give: a quoted field of apostrophes alone is written twice
// as wide.
constexpr std::size_t widest(const template_piece& piece)
{
    if (piece.what == template_field::none)
        return piece.literal.size();
    return piece.quoted ? 2 * widest(piece.what) : widest(piece.what);
}

// One step of a deck's plan: a run of the plan's constant bytes, a field, the sigma-zero
// list lines or the group-structure lines (each of those lines ended by CR LF).
enum class step_kind : std::uint8_t { run, field, sigz, group };

struct deck_step {
    step_kind kind = step_kind::run;
    template_piece field{};   // step_kind::field
    std::size_t offset = 0;   // step_kind::run: where its bytes stand in the plan's text
    std::size_t length = 0;
};

// Takes the parsed lines in order; a literal run follows the one before it in the same
// step when no place stands between them.
template <class Layout, std::size_t lines>
constexpr void lay_out(const std::array<parsed_line, lines>& parsed, Layout& layout)
{
    for (const parsed_line& line : parsed) {
        if (line.kind != line_kind::built) {
            layout.place({line.kind == line_kind::sigz ? step_kind::sigz : step_kind::group});
            continue;
        }
        for (std::size_t i = 0; i < line.count; ++i) {
            if (line.pieces[i].what == template_field::none)
                layout.literal(line.pieces[i].literal);
            else
                layout.place({step_kind::field, line.pieces[i]});
        }
        layout.literal(deck_line_end);
    }
}

// How large a plan is: its constant bytes and its steps.
struct plan_extent {
    std::size_t text_bytes = 0;
    std::size_t steps = 0;
    bool in_run = false;

    constexpr void literal(std::string_view bytes)
    {
        text_bytes += bytes.size();
        steps += in_run ? 0 : 1;
        in_run = true;
    }
    constexpr void place(const deck_step&)
    {
        ++steps;
        in_run = false;
    }
};

template <std::size_t lines>
consteval plan_extent extent_of(const std::array<parsed_line, lines>& parsed)
{
    plan_extent extent;
    lay_out(parsed, extent);
    return extent;
}

// The plan: the runs' bytes one after another, and the steps; the counts and the run flag
// serve while it is laid out.
template <std::size_t text_bytes, std::size_t steps>
struct deck_plan {
    std::array<char, text_bytes> text{};
    std::array<deck_step, steps> step{};
    std::size_t text_used = 0;
    std::size_t step_count = 0;
    bool in_run = false;

    constexpr void literal(std::string_view bytes)
    {
        if (!in_run)
            step.at(step_count++) = {step_kind::run, {}, text_used, 0};
        std::copy(bytes.begin(), bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(text_used));
        text_used += bytes.size();
        step.at(step_count - 1).length += bytes.size();
        in_run = true;
    }
    constexpr void place(const deck_step& s)
    {
        step.at(step_count++) = s;
        in_run = false;
    }
    std::string_view run(const deck_step& s) const { return {text.data() + s.offset, s.length}; }
};

template <std::size_t text_bytes, std::size_t steps, std::size_t lines>
consteval deck_plan<text_bytes, steps> plan_of(const std::array<parsed_line, lines>& parsed)
{
    deck_plan<text_bytes, steps> plan;
    lay_out(parsed, plan);
    return plan;
}

// Lines joined into one run of bytes, each ended by CR LF.
template <std::size_t bytes, std::size_t lines>
consteval std::array<char, bytes> joined_lines(const std::array<std::string_view, lines>& text)
{
    std::array<char, bytes> joined{};
    auto at = joined.begin();
    for (const std::string_view line : text) {
        at = std::copy(line.begin(), line.end(), at);
        at = std::copy(deck_line_end.begin(), deck_line_end.end(), at);
    }
    return joined;
}

template <std::size_t lines>
constexpr std::size_t joined_bytes(const std::array<std::string_view, lines>& text)
{
    return std::accumulate(text.begin(), text.end(), std::size_t{0},
                           [](std::size_t bytes, std::string_view line) {
                               return bytes + line.size() + deck_line_end.size();
                           });
}

}  // namespace njdeck
