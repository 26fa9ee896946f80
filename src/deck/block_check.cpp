// The warnings of a checked run.
#include "deck/block_check.h"

#include "deck/deck_template.h"
#include "deck/material_label.h"
#include "deck/tape_check.h"
#include "recio/deck_writer.h"
#include "report/ascii.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

namespace njdeck {
namespace {

constexpr std::string_view ellipsis = "...";
constexpr std::string_view first_sigz = "1.E+10";
// A first value of 1.E+10 or more (sigz_field::magnitude) is infinite dilution.
constexpr int infinite_dilution = 101;
constexpr std::size_t longest_mx_identification = 6;
constexpr std::int32_t highest_material = 9999;
constexpr std::string_view into_deck = "the deck";
constexpr std::string_view into_file_name = "the deck's file name";

// The photo-atomic material of Z is 100 Z up to Z = 99; higher Z share the numbers from 9900.
constexpr int last_z_of_photo_atomic = 99;

// A text quoted in a warning: its characters without leading and trailing blanks, at most
// unread_text::quote_chars of them, then "..." when there were more.
class quoted {
public:
    quoted(std::string_view text, bool more)
    {
        text = stripped(text);
        more = more || text.size() > unread_text::quote_chars;
        text = text.substr(0, unread_text::quote_chars);
        std::copy(text.begin(), text.end(), chars_.begin());
        length_ = text.size();
        if (more) {
            std::copy(ellipsis.begin(), ellipsis.end(), chars_.begin() + length_);
            length_ += ellipsis.size();
        }
    }
    explicit quoted(std::string_view field) : quoted(field, false) {}
    explicit quoted(const unread_text& rest) : quoted(rest.quoted(), rest.more) {}

    std::string_view text() const { return {chars_.data(), length_}; }

private:
    std::array<char, unread_text::quote_chars + ellipsis.size()> chars_{};
    std::size_t length_ = 0;
};

// Equal once leading and trailing blanks are removed, letter case ignored.
bool equal_ignoring_case(std::string_view field, std::string_view word)
{
    return ascii_equal_ignoring_case(stripped(field), word);
}

void put_piece(std::span<char> out, std::size_t& used, std::string_view piece)
{
    assert(used + piece.size() <= out.size());
    std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
    used += piece.size();
}

// The one spelling of a deck file name's stem as the folder sees it: the folders before its
// last part without "." parts and repeated slashes, so that a, ./a and .//a are one deck.
// Links are not followed. A stem with nothing left (./) is held as a line feed, which no key
// can hold.
std::string_view one_spelling(std::string_view stem, std::span<char, deck_name_table::most_name_chars> out)
{
    const std::size_t last = stem.rfind('/');
    if (last == std::string_view::npos)
        return stem;
    std::size_t used = 0;
    if (stem.front() == '/')
        put_piece(out, used, "/");
    std::string_view folders = stem.substr(0, last);
    while (!folders.empty()) {
        const std::size_t end = std::min(folders.find('/'), folders.size());
        if (const std::string_view part = folders.substr(0, end); !part.empty() && part != ".") {
            put_piece(out, used, part);
            put_piece(out, used, "/");
        }
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    put_piece(out, used, stem.substr(last + 1));
    return used == 0 ? "\n" : std::string_view(out.data(), used);
}

// The {kept} of warning 57: "the value it already had, " and the value, or "the values they
// already had, " and the first and the last of them.
struct kept_text {
    std::array<char, 128> chars{};
    std::size_t length = 0;

    std::string_view text() const { return {chars.data(), length}; }
};

kept_text joined(std::string_view lead, std::string_view text)
{
    kept_text kept;
    line_builder line(kept.chars);
    line.put(lead);
    line.put(text);
    kept.length = line.used();
    return kept;
}

kept_text kept_value(std::string_view value) { return joined("the value it already had, ", value); }

kept_text kept_values(std::string_view first, std::string_view last)
{
    kept_text kept;
    line_builder line(kept.chars);
    line.put("the values they already had, ");
    line.put(first);
    line.put(" to ");
    line.put(last);
    kept.length = line.used();
    return kept;
}

// A text field as the deck writes it: between apostrophes, without its trailing blanks, and
// shown with \xHH codes.
kept_text kept_field(std::string_view field)
{
    kept_text kept;
    line_builder line(kept.chars);
    line.put("the value it already had, '");
    put_shown(line, trimmed_text(field));
    line.put('\'');
    kept.length = line.used();
    return kept;
}

// A field as warning 57 names it: "the label".
kept_text the_field(std::string_view name) { return joined("the ", name); }

bool in_material_range(std::int32_t number) { return number >= 1 && number <= highest_material; }

// The field's first run of bytes above 127 in hex, a blank between bytes: "C2 A0".
class high_bytes {
public:
    explicit high_bytes(std::string_view field)
    {
        const auto high = [](char c) { return static_cast<unsigned char>(c) > 127; };
        const auto first = std::find_if(field.begin(), field.end(), high);
        const auto end = std::find_if_not(first, field.end(), high);
        line_builder hex(chars_);
        for (auto byte = first; byte != end; ++byte) {
            if (byte != first)
                hex.put(' ');
            put_hex(hex, *byte);
        }
        length_ = hex.used();
    }
    bool present() const { return length_ > 0; }
    std::string_view text() const { return {chars_.data(), length_}; }

private:
    // Two digits and a blank for each byte of the widest field, the source tag.
    std::array<char, 3 * decltype(material_block::srctag)::size()> chars_{};
    std::size_t length_ = 0;
};

void count_one(std::atomic<std::uint64_t>& counter)
{
    counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t value_of(const std::atomic<std::uint64_t>& counter)
{
    return counter.load(std::memory_order_relaxed);
}

// The count and its noun, the singular for 1.
void put_counted(line_builder& line, std::uint64_t count, std::string_view one,
                 std::string_view more)
{
    line.put(decimal_text(count).text());
    line.put(' ');
    line.put(count == 1 ? one : more);
}

}  // namespace

// A sigma-zero value as the deck writes it, and where it stands for the order: the
// exponent, then the digit.
struct block_check::sigz_field {
    std::array<char, sigz_field_chars> chars{};

    explicit sigz_field(float value) { format_sigz_field(value, chars); }
    std::string_view text() const { return {chars.data(), trimmed_length({chars.data(), chars.size()})}; }
    bool positive_finite() const { return ascii_digit(chars[0]) && chars[0] != '0'; }
    int magnitude() const
    {
        const int exponent = digit_value(chars[4]) * 10 + digit_value(chars[5]);
        return (chars[3] == '-' ? -exponent : exponent) * 10 + digit_value(chars[0]);
    }
};

void block_check::warn(diag number, std::uint64_t record,
                       std::initializer_list<message_insert> inserts)
{
    report_warning(number, record, inserts);
    count_one(warnings_);
}

void block_check::check_length(std::string_view name, std::string_view field, const read_outcome& read)
{
    if (!read.text_cut || not_text_)
        return;
    const decimal_text n(field.size());
    warn(diag::long_text, read.value_record,
         {{"{field}", name}, {"{n}", n.text()}, {"{kept}", quoted(field).text(), true}});
}

void block_check::check_control(std::string_view name, std::string_view field,
                                std::uint64_t record, std::string_view where)
{
    const auto found = std::find_if(field.begin(), field.end(), ascii_control);
    if (found == field.end())
        return;
    const decimal_text code(static_cast<unsigned char>(*found));
    warn(diag::control_char, record,
         {{"{field}", name}, {"{code}", code.text()}, {"{where}", where}});
}

void block_check::check_not_ascii(std::string_view name, std::string_view field,
                                  std::uint64_t record, std::string_view where)
{
    if (const high_bytes bytes(field); bytes.present())
        warn(diag::not_ascii, record,
             {{"{field}", name}, {"{bytes}", bytes.text()}, {"{where}", where}});
}

void block_check::check_apostrophe(std::string_view name, std::string_view field,
                                   std::uint64_t record)
{
    if (field.find('\'') != std::string_view::npos)
        warn(diag::apostrophe, record, {{"{field}", name}});
}

void block_check::check_rest(const read_outcome& read)
{
    if (read.rest.present)
        warn(diag::record_rest, read.record, {{"{rest}", quoted(read.rest).text(), true}});
}

// Control characters and bytes above 127; a field of printable ASCII alone has neither.
void block_check::check_bytes(std::string_view name, std::string_view field,
                              std::uint64_t record, std::string_view where)
{
    if (not_text_ || std::all_of(field.begin(), field.end(), [](char c) { return ascii_printable(c); }))
        return;
    check_control(name, field, record, where);
    check_not_ascii(name, field, record, where);
}

// A text value of a free-format read: cut to its field, control characters and bytes above
// 127 in it.
void block_check::check_text(std::string_view name, std::string_view field,
                             const read_outcome& read, std::string_view where)
{
    check_length(name, field, read);
    check_bytes(name, field, read.value_record, where);
}

// 44 with the tag as the deck gets it.
void block_check::warn_source_tag_rest(std::string_view tag, std::uint64_t record)
{
    std::array<char, 8 + 4 * decltype(material_block::srctag)::size()> kept_chars{};
    line_builder kept(kept_chars);
    const std::string_view text = trimmed_text(tag);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == blank || c == '\t'; })) {
        kept.put("a blank source tag");
    } else {
        kept.put('\'');
        put_shown(kept, text);
        kept.put('\'');
    }
    warn(diag::source_tag_rest, record, {{"{kept}", kept.text()}});
}

void block_check::warn_material_range(std::int32_t number, std::uint64_t record)
{
    warn(diag::matn_range, record, {{"{value}", decimal_text(number).text()}});
}

// A label whose symbol agrees with both material numbers while its Z does not gets one
// warning about the Z (90), and none of 60, 61 and 62; true then. Another symbol that is not
// the Z's gets 60.
bool block_check::check_label_z(const material_block& block, const label_element& element,
                                std::uint64_t record)
{
    if (!element.of_known_element() || symbol_names_z(element))
        return false;
    const int right = agreed_z(element, block.matn, block.matg);
    if (right == 0) {
        warn_symbol(element.label, element.z, element.symbol, element.right_symbol(), record);
        return false;
    }
    const decimal_text z(element.z);
    const decimal_text right_z(right);
    warn(diag::label_z, record,
         {{"{label}", element.label, true}, {"{z}", z.text()}, {"{sym}", element.symbol, true},
          {"{right}", right_z.text()}});
    return true;
}

// The powers of ten that a sigma-zero field's exponent can give, from 10^-46 on: products of
// tens, each within a few parts in 10^15 of the power, which the tolerance of 81 leaves far
// behind.
constexpr int lowest_field_exponent = -46;
constexpr auto field_powers = [] {
    std::array<double, 86> powers{};
    double power = 1;
    for (int e = 0; e > lowest_field_exponent; --e)
        power /= 10;
    for (double& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// A positive finite value whose one-digit form is another value by more than a part in
// 10^6: given as the shortest text that reads back as the value.
void block_check::check_sigz_rounded(float value, const sigz_field& field, std::size_t i,
                                     std::uint64_t record)
{
    constexpr double tolerance = 1e-6;
    if (!field.positive_finite())
        return;
    const std::array<char, sigz_field_chars>& text = field.chars;
    const int exponent = digit_value(text[4]) * 10 + digit_value(text[5]);
    const auto power = static_cast<std::size_t>((text[3] == '-' ? -exponent : exponent) - lowest_field_exponent);
    const double written = digit_value(text[0]) * field_powers[power];
    const auto given = static_cast<double>(value);
    if (std::fabs(written - given) <= tolerance * given)
        return;
    std::array<char, 32> given_chars{};
    const auto end = std::to_chars(given_chars.data(), given_chars.data() + given_chars.size(), value).ptr;
    const decimal_text position(i + 1);
    warn(diag::sigz_rounded, record,
         {{"{i}", position.text()},
          {"{value}", {given_chars.data(), static_cast<std::size_t>(end - given_chars.data())}},
          {"{field}", field.text()}});
}

// 60: the label, its Z and symbol, and the symbol of that Z.
void block_check::warn_symbol(std::string_view label, int z, std::string_view symbol,
                              std::string_view right, std::uint64_t record)
{
    const decimal_text z_text(z);
    warn(diag::element_symbol, record,
         {{"{label}", label, true}, {"{z}", z_text.text()}, {"{sym}", symbol, true},
          {"{right}", right}});
}

void block_check::check_matn_of_element(const material_block& block,
                                        const label_element& element, std::uint64_t record)
{
    if (element.z < 1 || element.z > last_z_of_own_materials)
        return;
    const std::int32_t lowest = materials_per_z * element.z;
    const std::int32_t highest = lowest + materials_per_z - 1;
    if (block.matn >= lowest && block.matn <= highest)
        return;
    const decimal_text matn(block.matn);
    const decimal_text z(element.z);
    const decimal_text lo(lowest);
    const decimal_text hi(highest);
    warn(diag::matn_of_element, record,
         {{"{matn}", matn.text()}, {"{z}", z.text()}, {"{label}", element.label, true},
          {"{lo}", lo.text()}, {"{hi}", hi.text()}});
}

void block_check::check_matg_of_element(const material_block& block,
                                        const label_element& element, std::uint64_t record)
{
    if (element.z < 1 || element.z > last_z_of_photo_atomic)
        return;
    const std::int32_t wanted = materials_per_z * element.z;
    if (block.matg == wanted)
        return;
    const decimal_text matg(block.matg);
    const decimal_text want(wanted);
    const decimal_text z(element.z);
    warn(diag::matg_of_element, record,
         {{"{matg}", matg.text()}, {"{want}", want.text()}, {"{z}", z.text()},
          {"{label}", element.label, true}});
}

// before: the value before the i-th (from 0), none for the first.
void block_check::check_sigz_value(const sigz_field& field, const sigz_field* before,
                                   std::size_t i, std::uint64_t record)
{
    if (!field.positive_finite()) {
        warn(diag::sigz_not_positive, record,
             {{"{i}", decimal_text(i + 1).text()}, {"{field}", field.text()}});
    } else if (before == nullptr) {
        if (field.text() != first_sigz && field.magnitude() < infinite_dilution)
            warn(diag::sigz_first, record, {{"{field}", field.text()}});
    } else if (before->positive_finite() && before->magnitude() <= field.magnitude()) {
        const decimal_text before_position(i);
        const decimal_text position(i + 1);
        warn(diag::sigz_order, record,
             {{"{i}", before_position.text()}, {"{j}", position.text()},
              {"{a}", before->text()}, {"{b}", field.text()}});
    }
}

// Warning 57 for a text field that the read left as it was.
void block_check::check_given_text(std::string_view name, std::string_view field,
                                   const element_note& note)
{
    if (!note.given)
        warn(diag::nothing_given, note.record,
             {{"{what}", the_field(name).text()}, {"{kept}", kept_field(field).text()}});
}

// Warning 57 for an integer that the read left as it was, written as the deck writes it.
void block_check::check_given_number(std::string_view name, std::int32_t number,
                                     const element_note& note)
{
    if (note.given)
        return;
    const text_field<number_text_digits + 1> text = int_to_text(number);
    warn(diag::nothing_given, note.record,
         {{"{what}", the_field(name).text()}, {"{kept}", kept_value(stripped(text)).text()}});
}

// Warning 57 for the run of sigma-zero values, from first on, that the read left as they
// were; the record is that of the run's first null.
void block_check::check_given_sigz(std::span<const float> sigz,
                                   std::span<const element_note> notes, std::size_t first)
{
    std::size_t last = first;
    while (last + 1 < notes.size() && !notes[last + 1].given)
        ++last;
    char what_chars[64];
    line_builder what(what_chars);
    what.put(first == last ? "sigma-zero value " : "sigma-zero values ");
    what.put(decimal_text(first + 1).text());
    const sigz_field first_value(sigz[first]);
    const sigz_field last_value(sigz[last]);
    kept_text kept = kept_value(first_value.text());
    if (first != last) {
        what.put(" to ");
        what.put(decimal_text(last + 1).text());
        kept = kept_values(first_value.text(), last_value.text());
    }
    warn(diag::nothing_given, notes[first].record,
         {{"{what}", what.text()}, {"{kept}", kept.text()}});
}

// Warning 65: a key that looks like an end marker but is read as a material's key.
void block_check::check_eof_like_key(std::string_view key, std::uint64_t record)
{
    if (!equal_ignoring_case(stripped(key).substr(0, end_marker.size()), end_marker) &&
        !equal_ignoring_case(key, "end"))
        return;
    warn(diag::eof_like_key, record,
         {{"{key}", trimmed_text(key), true}});
}

void block_check::input_start(record_reader& reader)
{
    if (reader.begins_with_utf16_mark())
        warn(diag::utf16_mark, 1);
    else
        check_not_text(reader);
}

void block_check::key(const material_block& block, const read_outcome& read,
                      const element_note& note)
{
    count_one(blocks_);
    key_record_ = note.record;
    key_of_block_ = packed_text(stripped(block.matkey));
    check_long_quote(field_name::key, read);
    check_text(field_name::key, block.matkey, read, into_file_name);
    check_given_text(field_name::key, block.matkey, note);
    check_eof_like_key(block.matkey, note.record);
    check_rest(read);
}

void block_check::label(const material_block& block, const read_outcome& read,
                        const element_note& note)
{
    label_record_ = read.value_record;
    check_long_quote(field_name::label, read);
    check_text(field_name::label, block.matlabel, read, into_deck);
    check_given_text(field_name::label, block.matlabel, note);
    check_apostrophe(field_name::label, block.matlabel, read.value_record);
    check_slash_cut(field_name::label, block.matlabel, read);
    check_rest(read);
}

// The label's symbol is looked at here, with the numbers that may tell which of its Z and its
// symbol is wrong. A number that 46 reports is not looked at for the label's Z, nor a
// thermal-scattering law material's (84).
void block_check::material_numbers(const material_block& block, const read_outcome& read,
                                   std::span<const element_note, 2> notes)
{
    matn_ = block.matn;
    const label_element element(block.matlabel);
    const bool z_wrong = check_label_z(block, element, label_record_);
    check_given_number(field_name::matn, block.matn, notes[0]);
    if (block.matn >= 1 && block.matn < materials_per_z)
        warn(diag::thermal_mat, notes[0].record, {{"{matn}", decimal_text(block.matn).text()}});
    else if (!in_material_range(block.matn))
        warn_material_range(block.matn, notes[0].record);
    else if (!z_wrong)
        check_matn_of_element(block, element, notes[0].record);
    check_given_number(field_name::matg, block.matg, notes[1]);
    if (!in_material_range(block.matg))
        warn_material_range(block.matg, notes[1].record);
    else if (!z_wrong)
        check_matg_of_element(block, element, notes[1].record);
    check_keys_of_others(block);
    check_rest(read);
    check_tapes(block, notes);
}

void block_check::use_tapes(tape_index tapes)
{
    tapes_ = std::move(tapes);
    warnings_.fetch_add(report_unreadable_files(*tapes_), std::memory_order_relaxed);
}

// The compressed files under the tape folders are told of once, at the first block whose
// material is on no tape, where they may be what was meant.
void block_check::check_tapes(const material_block& block, std::span<const element_note, 2> notes)
{
    if (!tapes_)
        return;
    const block_tapes tapes = check_block_tapes(block, *tapes_, notes[0].record, notes[1].record);
    warnings_.fetch_add(tapes.warnings, std::memory_order_relaxed);
    if (tapes.on_no_tape && !compressed_told_) {
        compressed_told_ = true;
        const std::uint64_t record = tapes.neutron == nullptr ? notes[0].record : notes[1].record;
        warnings_.fetch_add(report_compressed_files(*tapes_, record), std::memory_order_relaxed);
    }
}

// A tag that begins with a quote gets 59, which says more than 58 about its apostrophes.
void block_check::source_tag(const material_block& block, const read_outcome& read)
{
    if (read.rest.present)
        warn_source_tag_rest(block.srctag, read.record);
    check_bytes(field_name::srctag, block.srctag, read.record, into_deck);
    check_source_tag_signs(block.srctag, read.record);
    const std::string_view tag = block.srctag;
    const std::size_t first = tag.find_first_not_of(" \t");
    if (first != std::string_view::npos && (tag[first] == '\'' || tag[first] == '"'))
        warn(diag::quoted_source_tag, read.record);
    else
        check_apostrophe(field_name::srctag, tag, read.record);
    const bool beryllium_ignoring_case = equal_ignoring_case(block.matlabel, beryllium_label) &&
                                         equal_ignoring_case(block.srctag, beryllium_tag);
    if (is_beryllium(block.matlabel, block.srctag))
        return;
    if (beryllium_ignoring_case)
        warn(diag::beryllium_case, read.record);
    else
        check_beryllium_near(block, read.record);
}

void block_check::count(const material_block& block, const read_outcome& read,
                        const element_note& note)
{
    check_given_number(field_name::nsigz, block.nsigz, note);
    if (block.nsigz < 1)
        warn(diag::no_sigz, read.value_record, {{"{value}", decimal_text(block.nsigz).text()}});
    check_rest(read);
}

void block_check::sigz(std::span<const float> sigz, const read_outcome& read,
                       std::span<const element_note> notes)
{
    const bool exponents = check_sigz_exponents(sigz, notes);
    const bool name_taken = !exponents && check_mxname_as_sigz(sigz, notes);
    const std::size_t values_looked_at = exponents ? 0 : sigz.size() - (name_taken ? 1 : 0);
    std::optional<sigz_field> before;
    for (std::size_t i = 0; i < sigz.size(); ++i) {
        if (!notes[i].given && (i == 0 || notes[i - 1].given))
            check_given_sigz(sigz, notes, i);
        if (i >= values_looked_at)
            continue;
        const sigz_field field(sigz[i]);
        check_sigz_value(field, before ? &*before : nullptr, i, notes[i].record);
        if (i > 0 || field.magnitude() < infinite_dilution)
            check_sigz_rounded(sigz[i], field, i, notes[i].record);
        before = field;
    }
    check_rest(read);
}

void block_check::mxname(const material_block& block, const read_outcome& read,
                         const element_note& note)
{
    check_long_quote(field_name::mxname, read);
    check_text(field_name::mxname, block.mxname, read, into_deck);
    check_given_text(field_name::mxname, block.mxname, note);
    check_slash_cut(field_name::mxname, block.mxname, read);
    check_mxname_twice(block.mxname, read.value_record);
    if (const quoted name(block.mxname); name.text().size() > longest_mx_identification)
        warn(diag::long_mxname, read.value_record, {{"{kept}", name.text(), true}});
    check_apostrophe(field_name::mxname, block.mxname, read.value_record);
    check_rest(read);
}

void block_check::last_record(const read_outcome& read)
{
    if (read.rest.present)
        warn(diag::last_record, read.record, {{"{text}", quoted(read.rest).text(), true}});
}

void block_check::deck(std::string_view matkey, std::uint64_t key_record)
{
    const text_field<deck_name_chars> deck_file = deck_file_name(matkey);
    const std::string_view name = trimmed_text(deck_file);
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    char spelled[deck_name_table::most_name_chars];
    const std::string_view spelling = one_spelling(stem, spelled);
    check_hidden_deck(name, key_record);
    note_deck_name(spelling);
    if (written_.insert(spelling))
        warn(diag::deck_replaced, key_record, {{"{name}", name, true}});
    deck_file_ = deck_file;
}

// An existing deck that lost the one-step replace says why.
void block_check::deck_written(std::string_view in_place_reason, std::string_view njoy_refusal)
{
    count_one(decks_);
    const std::string_view name = trimmed_text(deck_file_);
    if (!in_place_reason.empty())
        warn(diag::written_in_place, key_record_,
             {{"{name}", name, true}, {"{reason}", in_place_reason}});
    deck_looked_at(njoy_refusal);
}

// A deck's name that --njoy would leave alone (a FIFO, a device, another user's file) is
// warned of for the material --njoy would not process.
void block_check::deck_looked_at(std::string_view njoy_refusal)
{
    if (njoy_refusal.empty())
        return;
    const std::string_view name = trimmed_text(deck_file_);
    std::array<char, max_line_chars> why_chars{};
    line_builder why(why_chars);
    why.put("its deck ");
    put_shown(why, name);
    why.put(' ');
    why.put(njoy_refusal);
    why.put(", so --njoy would not write the deck");
    warn(diag::not_processed, key_record_,
         {{"{key}", name.substr(0, name.size() - deck_suffix.size()), true},
          {"{why}", why.text()}});
}

void block_check::input_end(byte_source& input, record_reader& reader, std::uint64_t end_record)
{
    if (!input.terminal()) {
        const int bound = input.regular_file() ? 0 : quiet_input_bound_ms;
        if (const std::uint64_t other = reader.next_end_marker_record(bound); other != 0)
            warn(diag::after_end_marker, end_record, {{"{other}", decimal_text(other).text()}});
    }
    check_other_decks(end_record);
}

std::size_t block_check::compose_tally(char* out, std::size_t out_size) const
{
    line_builder summary({out, out_size});
    summary.put("Checked ");
    put_counted(summary, value_of(blocks_), "material block", "material blocks");
    summary.put(": ");
    put_counted(summary, value_of(decks_), "deck", "decks");
    summary.put(" written, ");
    put_counted(summary, value_of(warnings_), "warning", "warnings");
    summary.put('.');
    return summary.used();
}

}  // namespace njdeck
