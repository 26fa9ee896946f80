// Deck production: the file name from the key, the field pieces, and the deck lines.
#include "deck/make_deck.h"

#include "deck/deck_template.h"
#include "deck/template_parse.h"
#include "main/statement_trace.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

namespace njdeck {
namespace {

constexpr auto parsed_template = parse_template(deck_template);

constexpr std::size_t line_buffer_chars = 80;
static_assert(std::all_of(parsed_template.begin(), parsed_template.end(),
                          [](const parsed_line& line) {
                              return longest_line(line) <= line_buffer_chars;
                          }),
              "a deck line can outgrow its line buffer");

// The block's field pieces, each left-justified and cut to its trimmed length, indexed by
// field.
struct deck_pieces {
    std::array<std::string_view, field_count> text;

    std::string_view& operator[](template_field f) { return text.at(static_cast<std::size_t>(f)); }
    std::string_view operator[](template_field f) const { return text.at(static_cast<std::size_t>(f)); }
    std::string_view operator[](const template_piece& piece) const
    {
        return piece.what == template_field::none ? piece.literal : (*this)[piece.what];
    }
};

// A fault inside strr names strr, called from the line of the field's statement.
std::string_view justified(std::span<char> field, call_site at = call_site::here())
{
    const strr_call traced(at, strr_body_line);
    return {field.data(), clamp_length(static_cast<long long>(strr(field)))};
}

// Fills the line's literal runs and fields into buffer; returns the line's length.
std::size_t build_line(const parsed_line& line, const deck_pieces& pieces,
                       std::span<char, line_buffer_chars> buffer)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.count; ++i) {
        const std::string_view piece = pieces[line.pieces[i]];
        assign_padded(buffer.subspan(used, piece.size()), piece);
        used += piece.size();
    }
    return used;
}

bool is_beryllium(const deck_pieces& pieces)
{
    return compare_padded(pieces[template_field::label], beryllium_label) == 0 &&
           compare_padded(pieces[template_field::tag], beryllium_tag) == 0;
}

void write_group_lines(const deck_pieces& pieces)
{
    if (!is_beryllium(pieces)) {
        deck_line(plain_group_line);
        return;
    }
    for (const std::string_view line : beryllium_lines)
        deck_line(line);
}

void write_deck(const deck_pieces& pieces, std::span<const float> sigz)
{
    char buffer[line_buffer_chars] = {};
    for (const parsed_line& line : parsed_template) {
        if (line.kind == line_kind::sigz) {
            deck_sigz_lines(sigz);
        } else if (line.kind == line_kind::beryllium) {
            write_group_lines(pieces);
        } else if (line.is_literal()) {
            deck_line(line.pieces[0].literal);
        } else {
            const std::size_t length = build_line(line, pieces, buffer);
            deck_line({buffer, length});
        }
    }
}

}  // namespace

text_field<10> deck_file_name(std::string_view matkey)
{
    assert(matkey.size() == 5);
    text_field<5> right;
    adjust_right(right, matkey);
    text_field<9> suffixed;
    assign_padded(suffixed.span().first(5), right);
    assign_padded(suffixed.span().subspan(5), deck_suffix);
    text_field<9> left;
    adjust_left(left, suffixed);
    text_field<10> name;
    assign_padded(name, left);
    return name;
}

void make_deck(material_block& block, deck_output output)
{
    const text_field<10> name = deck_file_name(block.matkey);
    if (output == deck_output::file)
        deck_open(name);
    else
        deck_name_check(name);

    text_field<5> matn = int_to_text(block.matn);
    text_field<5> matg = int_to_text(block.matg);
    text_field<5> nsigz = int_to_text(block.nsigz);
    deck_pieces pieces;
    pieces[template_field::matn] = justified(matn);
    pieces[template_field::matg] = justified(matg);
    pieces[template_field::nsigz] = justified(nsigz);
    pieces[template_field::tag] = justified(block.srctag);
    pieces[template_field::label] = justified(block.matlabel);
    pieces[template_field::mx] = justified(block.mxname);

    if (output == deck_output::none)
        return;
    const auto count = std::min(clamp_length(block.nsigz), block.sigz.size());
    write_deck(pieces, std::span<const float>(block.sigz).first(count));
    deck_close();
}

}  // namespace njdeck
