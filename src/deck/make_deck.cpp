// Deck production: the file name from the key, the prepared fields, and the deck lines.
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

namespace njdeck {
namespace {

constexpr auto parsed_template = parse_template(deck_template);

// The longest line, a title of two quoted fields of apostrophes alone, takes 86.
constexpr std::size_t line_buffer_chars = 96;
static_assert(std::all_of(parsed_template.begin(), parsed_template.end(),
                          [](const parsed_line& line) {
                              return longest_line(line) <= line_buffer_chars;
                          }),
              "a deck line can outgrow its line buffer");

// A fault inside strr names strr, called from the line of the field's statement.
std::string_view justified(std::span<char> field, call_site at = call_site::here())
{
    const strr_call traced(at, strr_body_line);
    return {field.data(), clamp_length(static_cast<long long>(strr(field)))};
}

// Puts the text at the start of out, each apostrophe twice; returns the length put.
std::size_t put_doubling_apostrophes(std::span<char> out, std::string_view text)
{
    std::size_t used = 0;
    for (const char c : text) {
        out[used++] = c;
        if (c == '\'')
            out[used++] = c;
    }
    return used;
}

// Fills the line's literal runs and fields into buffer; returns the line's length.
std::size_t build_line(const parsed_line& line, const prepared_deck& deck,
                       std::span<char, line_buffer_chars> buffer)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.count; ++i) {
        const template_piece& piece = line.pieces[i];
        const std::string_view text = deck[piece];
        if (piece.quoted) {
            used += put_doubling_apostrophes(buffer.subspan(used), text);
        } else {
            assign_padded(buffer.subspan(used, text.size()), text);
            used += text.size();
        }
    }
    return used;
}

void write_group_lines(const prepared_deck& deck)
{
    if (!is_beryllium(deck[template_field::label], deck[template_field::tag])) {
        deck_line(plain_group_line);
        return;
    }
    for (const std::string_view line : beryllium_lines)
        deck_line(line);
}

void write_lines(const prepared_deck& deck)
{
    char buffer[line_buffer_chars] = {};
    for (const parsed_line& line : parsed_template) {
        if (line.kind == line_kind::sigz) {
            deck_sigz_lines(deck.sigz());
        } else if (line.kind == line_kind::beryllium) {
            write_group_lines(deck);
        } else if (line.is_literal()) {
            deck_line(line.pieces[0].literal);
        } else {
            const std::size_t length = build_line(line, deck, buffer);
            deck_line({buffer, length});
        }
    }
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
      numbers_{int_to_text(block.matn), int_to_text(block.matg), int_to_text(block.nsigz)},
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
    write_lines(deck);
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
