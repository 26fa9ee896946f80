// Deck production: the file name from the key, the field pieces, and the deck lines.
#include "deck/make_deck.h"

#include "deck/deck_template.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <algorithm>
#include <cassert>

namespace njdeck {
namespace {

constexpr std::string_view deck_suffix = ".nji";
constexpr std::string_view sigz_place = "{sigz}";
constexpr std::string_view beryllium_place = "{beryllium}";

// The widest text each placeholder can stand for.
constexpr std::size_t placeholder_chars(std::string_view name)
{
    if (name == "label")
        return 9;
    if (name == "tag")
        return 10;
    if (name == "mx")
        return 8;
    return 4;  // the number texts: four digits, a sign and three digits, or four asterisks
}

constexpr std::size_t longest_line(std::string_view line)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '{') {
            ++length;
            continue;
        }
        const std::size_t close = line.find('}', i);
        length += placeholder_chars(line.substr(i + 1, close - i - 1));
        i = close;
    }
    return length;
}

constexpr std::size_t line_buffer_chars = 80;
static_assert(std::all_of(std::begin(deck_template), std::end(deck_template),
                          [](std::string_view line) {
                              return longest_line(line) <= line_buffer_chars;
                          }),
              "a deck line can outgrow its line buffer");

// The block's field pieces, each left-justified and cut to its trimmed length.
struct deck_pieces {
    std::string_view label, tag, mx, matn, matg, nsigz;

    std::string_view operator[](std::string_view name) const
    {
        if (name == "label")
            return label;
        if (name == "tag")
            return tag;
        if (name == "mx")
            return mx;
        if (name == "matn")
            return matn;
        if (name == "matg")
            return matg;
        assert(name == "nsigz");
        return nsigz;
    }
};

// strr names the caller's line, so the line of each field's statement is passed on.
std::string_view justified(std::span<char> field, call_site at = call_site::here())
{
    return {field.data(), clamp_length(static_cast<long long>(strr(field, at)))};
}

// Fills the template line's placeholders into buffer; returns the line's length.
std::size_t build_line(std::string_view line, const deck_pieces& pieces,
                       std::span<char, line_buffer_chars> buffer)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::string_view piece = line.substr(i, 1);
        if (line[i] == '{') {
            const std::size_t close = line.find('}', i);
            piece = pieces[line.substr(i + 1, close - i - 1)];
            i = close;
        }
        assign_padded(buffer.subspan(used, piece.size()), piece);
        used += piece.size();
    }
    return used;
}

bool is_beryllium(const deck_pieces& pieces)
{
    return compare_padded(pieces.label, beryllium_label) == 0 &&
           compare_padded(pieces.tag, beryllium_tag) == 0;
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
    for (const std::string_view line : deck_template) {
        if (line == sigz_place) {
            deck_sigz_lines(sigz);
        } else if (line == beryllium_place) {
            write_group_lines(pieces);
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

void make_deck(material_block& block)
{
    deck_open(deck_file_name(block.matkey));

    text_field<5> matn = int_to_text(block.matn);
    text_field<5> matg = int_to_text(block.matg);
    text_field<5> nsigz = int_to_text(block.nsigz);
    deck_pieces pieces;
    pieces.matn = justified(matn);
    pieces.matg = justified(matg);
    pieces.nsigz = justified(nsigz);
    pieces.tag = justified(block.srctag);
    pieces.label = justified(block.matlabel);
    pieces.mx = justified(block.mxname);

    const auto count = std::min(clamp_length(block.nsigz), block.sigz.size());
    write_deck(pieces, std::span<const float>(block.sigz).first(count));
    deck_close();
}

}  // namespace njdeck
