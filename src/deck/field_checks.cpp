// The checks of a checked run that look at one field of a block as its read left it.
#include "deck/field_checks.h"

#include "deck/deck_names.h"
#include "deck/deck_template.h"
#include "recio/deck_writer.h"
#include "report/ascii.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace njdeck {
namespace {

constexpr std::string_view ellipsis = "...";
constexpr std::string_view first_sigz = "1.E+10";
// A first value of 1.E+10 or more (sigz_field::magnitude) is infinite dilution.
constexpr int infinite_dilution = 101;
constexpr std::size_t longest_mx_identification = 6;
constexpr std::int32_t highest_material = 9999;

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

// Whether text is all digits and their value is the number (leading zeros allowed).
bool spells_number(std::string_view text, int number)
{
    if (text.empty() || leading_digits(text) != text.size())
        return false;
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    const std::string_view value = text.substr(first);
    const std::array<char, 4> spelled = {static_cast<char>('0' + number / 100 % 10),
                                         static_cast<char>('0' + number / 10 % 10),
                                         static_cast<char>('0' + number % 10), 0};
    const std::string_view want = std::string_view(spelled.data(), 3).substr(
        number >= 100 ? 0 : number >= 10 ? 1 : 2);
    return value == want || (number == 0 && value.empty());
}

// A label of beryllium 9 in any spelling: an optional Z of 4 and a hyphen, Be in any letter
// case, an optional hyphen and the mass 9 (4-Be-9, Be-9, 4-be-009, Be9).
bool beryllium_9_label(std::string_view label)
{
    label = stripped(label);
    const std::size_t z = leading_digits(label);
    if (z > 0) {
        if (!spells_number(label.substr(0, z), 4) || label.substr(z, 1) != "-")
            return false;
        label.remove_prefix(z + 1);
    }
    if (!ascii_equal_ignoring_case(label.substr(0, 2), "Be"))
        return false;
    label.remove_prefix(2);
    if (label.starts_with('-'))
        label.remove_prefix(1);
    return spells_number(label, 9);
}

// A tag that is JEFF-3.0 once letter case, hyphens, a trailing slash and anything after a
// blank are set aside (JEFF3.0, jeff-3.0/, JEFF-3.0 # comment).
bool jeff_3_0_tag(std::string_view tag)
{
    const std::size_t first = std::min(tag.find_first_not_of(" \t"), tag.size());
    tag.remove_prefix(first);
    tag = tag.substr(0, std::min(tag.find_first_of(" \t"), tag.size()));
    while (tag.ends_with('/'))
        tag.remove_suffix(1);
    std::array<char, 16> kept{};
    std::size_t length = 0;
    for (const char c : tag)
        if (c != '-' && length < kept.size())
            kept[length++] = c;
    return ascii_equal_ignoring_case({kept.data(), length}, "JEFF3.0");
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

}  // namespace

// A sigma-zero value as the deck writes it, and where it stands for the order: the
// exponent, then the digit.
struct field_checks::sigz_field {
    std::array<char, sigz_field_chars> chars{};

    explicit sigz_field(float value) { format_sigz_field(value, chars); }
    std::string_view text() const { return trimmed_text({chars.data(), chars.size()}); }
    bool positive_finite() const { return ascii_digit(chars[0]) && chars[0] != '0'; }
    int magnitude() const
    {
        const int exponent = digit_value(chars[4]) * 10 + digit_value(chars[5]);
        return (chars[3] == '-' ? -exponent : exponent) * 10 + digit_value(chars[0]);
    }
};

void field_checks::check_key(const material_block& block, const read_outcome& read,
                             const element_note& note)
{
    check_text_read(field_name::key, block.matkey, read, note, into_file_name);
    check_eof_like_key(block.matkey, note.record);
    check_rest(read);
}

void field_checks::check_label(const material_block& block, const read_outcome& read,
                               const element_note& note)
{
    label_record_ = read.value_record;
    check_text_read(field_name::label, block.matlabel, read, note, into_deck);
    check_apostrophe(field_name::label, block.matlabel, read.value_record);
    check_slash_cut(field_name::label, block.matlabel, read);
    check_rest(read);
}

// The label's symbol is looked at here, with the numbers that may tell which of its Z and its
// symbol is wrong. A number that 46 reports is not looked at for the label's Z, nor a
// thermal-scattering law material's (84).
void field_checks::check_material_numbers(const material_block& block,
                                          std::span<const element_note, 2> notes)
{
    matn_ = block.matn;
    const label_element element(block.matlabel);
    const bool z_wrong = check_label_z(block, element, label_record_);
    check_given_number(field_name::matn, block.matn, notes[0]);
    if (block.matn >= 1 && block.matn < materials_per_z)
        warnings_.warn(diag::thermal_mat, notes[0].record,
                       {{"{matn}", decimal_text(block.matn).text()}});
    else if (!in_material_range(block.matn))
        warn_material_range(block.matn, notes[0].record);
    else if (!z_wrong)
        check_matn_of_element(block, element, notes[0].record);
    check_given_number(field_name::matg, block.matg, notes[1]);
    if (!in_material_range(block.matg))
        warn_material_range(block.matg, notes[1].record);
    else if (!z_wrong)
        check_matg_of_element(block, element, notes[1].record);
}

// A tag that begins with a quote gets 59, which says more than 58 about its apostrophes.
void field_checks::check_source_tag(const material_block& block, const read_outcome& read)
{
    if (read.rest.present)
        warn_source_tag_rest(block.srctag, read.record);
    check_bytes(field_name::srctag, block.srctag, read.record, into_deck);
    check_source_tag_signs(block.srctag, read.record);
    const std::string_view tag = block.srctag;
    const std::size_t first = tag.find_first_not_of(" \t");
    if (first != std::string_view::npos && (tag[first] == '\'' || tag[first] == '"'))
        warnings_.warn(diag::quoted_source_tag, read.record);
    else
        check_apostrophe(field_name::srctag, tag, read.record);
    const bool beryllium_ignoring_case = equal_ignoring_case(block.matlabel, beryllium_label) &&
                                         equal_ignoring_case(block.srctag, beryllium_tag);
    if (is_beryllium(block.matlabel, block.srctag))
        return;
    if (beryllium_ignoring_case)
        warnings_.warn(diag::beryllium_case, read.record);
    else
        check_beryllium_near(block, read.record);
}

void field_checks::check_count(const material_block& block, const read_outcome& read,
                               const element_note& note)
{
    check_given_number(field_name::nsigz, block.nsigz, note);
    if (block.nsigz < 1)
        warnings_.warn(diag::no_sigz, read.value_record,
                       {{"{value}", decimal_text(block.nsigz).text()}});
    check_rest(read);
}

void field_checks::check_sigz(std::span<const float> sigz, const read_outcome& read,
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

void field_checks::check_mxname_read(const material_block& block, const read_outcome& read,
                                     const element_note& note)
{
    check_text_read(field_name::mxname, block.mxname, read, note, into_deck);
    check_slash_cut(field_name::mxname, block.mxname, read);
}

void field_checks::check_mxname_value(const material_block& block, const read_outcome& read)
{
    if (const quoted name(block.mxname); name.text().size() > longest_mx_identification)
        warnings_.warn(diag::long_mxname, read.value_record, {{"{kept}", name.text(), true}});
    check_apostrophe(field_name::mxname, block.mxname, read.value_record);
    check_rest(read);
}

void field_checks::check_last_record(const read_outcome& read)
{
    if (read.rest.present)
        warnings_.warn(diag::last_record, read.record,
                       {{"{text}", quoted(read.rest).text(), true}});
}

void field_checks::check_rest(const read_outcome& read)
{
    if (read.rest.present)
        warnings_.warn(diag::record_rest, read.record,
                       {{"{rest}", quoted(read.rest).text(), true}});
}

// The deck's file name as it stands in its folder: after the last slash.
void field_checks::check_hidden_deck(std::string_view name, std::uint64_t record)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view in_folder = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (!in_folder.starts_with('.'))
        return;
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    warnings_.warn(diag::hidden_deck, record, {{"{key}", stem, true}, {"{name}", name, true}});
}

// How a text value of a free-format read was read: its quotes run on past its record, cut
// to its field, control characters and bytes above 127 in it, nothing given.
void field_checks::check_text_read(std::string_view name, std::string_view field,
                                   const read_outcome& read, const element_note& note,
                                   std::string_view where)
{
    check_long_quote(name, read);
    check_length(name, field, read);
    check_bytes(name, field, read.value_record, where);
    check_given_text(name, field, note);
}

void field_checks::check_length(std::string_view name, std::string_view field, const read_outcome& read)
{
    if (!read.text_cut || not_text_)
        return;
    const decimal_text n(field.size());
    warnings_.warn(diag::long_text, read.value_record,
                   {{"{field}", name}, {"{n}", n.text()}, {"{kept}", quoted(field).text(), true}});
}

void field_checks::check_control(std::string_view name, std::string_view field,
                                std::uint64_t record, std::string_view where)
{
    const auto found = std::find_if(field.begin(), field.end(), ascii_control);
    if (found == field.end())
        return;
    const decimal_text code(static_cast<unsigned char>(*found));
    warnings_.warn(diag::control_char, record,
                   {{"{field}", name}, {"{code}", code.text()}, {"{where}", where}});
}

void field_checks::check_not_ascii(std::string_view name, std::string_view field,
                                  std::uint64_t record, std::string_view where)
{
    if (const high_bytes bytes(field); bytes.present())
        warnings_.warn(diag::not_ascii, record,
                       {{"{field}", name}, {"{bytes}", bytes.text()}, {"{where}", where}});
}

void field_checks::check_apostrophe(std::string_view name, std::string_view field,
                                   std::uint64_t record)
{
    if (field.find('\'') != std::string_view::npos)
        warnings_.warn(diag::apostrophe, record, {{"{field}", name}});
}

// Control characters and bytes above 127; a field of printable ASCII alone has neither.
void field_checks::check_bytes(std::string_view name, std::string_view field,
                              std::uint64_t record, std::string_view where)
{
    if (not_text_ || std::all_of(field.begin(), field.end(), [](char c) { return ascii_printable(c); }))
        return;
    check_control(name, field, record, where);
    check_not_ascii(name, field, record, where);
}

// A text read alone ends on a later record than it began only when its quotes ran on.
void field_checks::check_long_quote(std::string_view name, const read_outcome& read)
{
    if (read.record == read.value_record)
        return;
    const decimal_text open(read.value_record);
    const decimal_text close(read.record);
    warnings_.warn(diag::long_quote, read.value_record,
                   {{"{field}", name}, {"{open}", open.text()}, {"{close}", close.text()}});
}

// The slash ends the value; the quote of the rest holds it and what follows.
void field_checks::check_slash_cut(std::string_view name, std::string_view field,
                                  const read_outcome& read)
{
    if (!read.rest.slash_text)
        return;
    std::array<char, 64> whole{};
    line_builder text(whole);
    text.put(stripped(field));
    text.put(read.rest.quoted());
    if (read.rest.more)
        text.put("...");
    warnings_.warn(diag::slash_cut, read.value_record,
                   {{"{field}", name},
                    {"{text}", text.text(), true},
                    {"{kept}", stripped(field), true}});
}

// Warning 57 for a text field that the read left as it was.
void field_checks::check_given_text(std::string_view name, std::string_view field,
                                   const element_note& note)
{
    if (!note.given)
        warnings_.warn(diag::nothing_given, note.record,
                       {{"{what}", the_field(name).text()}, {"{kept}", kept_field(field).text()}});
}

// Warning 57 for an integer that the read left as it was, written as the deck writes it.
void field_checks::check_given_number(std::string_view name, std::int32_t number,
                                     const element_note& note)
{
    if (note.given)
        return;
    const text_field<number_text_digits + 1> text = int_to_text(number);
    warnings_.warn(diag::nothing_given, note.record,
                   {{"{what}", the_field(name).text()},
                    {"{kept}", kept_value(stripped(text)).text()}});
}

// Warning 65: a key that looks like an end marker but is read as a material's key.
void field_checks::check_eof_like_key(std::string_view key, std::uint64_t record)
{
    if (!equal_ignoring_case(stripped(key).substr(0, end_marker.size()), end_marker) &&
        !equal_ignoring_case(key, "end"))
        return;
    warnings_.warn(diag::eof_like_key, record,
                   {{"{key}", trimmed_text(key), true}});
}

void field_checks::warn_material_range(std::int32_t number, std::uint64_t record)
{
    warnings_.warn(diag::matn_range, record, {{"{value}", decimal_text(number).text()}});
}

// A label whose symbol agrees with both material numbers while its Z does not gets one
// warning about the Z (90), and none of 60, 61 and 62; true then. Another symbol that is not
// the Z's gets 60.
bool field_checks::check_label_z(const material_block& block, const label_element& element,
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
    warnings_.warn(diag::label_z, record,
                   {{"{label}", element.label, true},
                    {"{z}", z.text()},
                    {"{sym}", element.symbol, true},
                    {"{right}", right_z.text()}});
    return true;
}

// 60: the label, its Z and symbol, and the symbol of that Z.
void field_checks::warn_symbol(std::string_view label, int z, std::string_view symbol,
                              std::string_view right, std::uint64_t record)
{
    const decimal_text z_text(z);
    warnings_.warn(diag::element_symbol, record,
                   {{"{label}", label, true}, {"{z}", z_text.text()}, {"{sym}", symbol, true},
                    {"{right}", right}});
}

void field_checks::check_matn_of_element(const material_block& block,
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
    warnings_.warn(diag::matn_of_element, record,
                   {{"{matn}", matn.text()}, {"{z}", z.text()}, {"{label}", element.label, true},
                    {"{lo}", lo.text()}, {"{hi}", hi.text()}});
}

void field_checks::check_matg_of_element(const material_block& block,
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
    warnings_.warn(diag::matg_of_element, record,
                   {{"{matg}", matg.text()}, {"{want}", want.text()}, {"{z}", z.text()},
                    {"{label}", element.label, true}});
}

// 44 with the tag as the deck gets it.
void field_checks::warn_source_tag_rest(std::string_view tag, std::uint64_t record)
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
    warnings_.warn(diag::source_tag_rest, record, {{"{kept}", kept.text()}});
}

void field_checks::check_source_tag_signs(std::string_view tag, std::uint64_t record)
{
    const std::string_view kept = trimmed_text(tag);
    std::string_view sign;
    if (kept.ends_with('/'))
        sign = "a slash at its end";
    else if (kept.find('#') != std::string_view::npos)
        sign = "the comment sign #";
    else if (kept.find('!') != std::string_view::npos)
        sign = "the comment sign !";
    if (!sign.empty())
        warnings_.warn(diag::source_tag_sign, record, {{"{kept}", kept, true}, {"{sign}", sign}});
    if (kept.find(',') != std::string_view::npos)
        warnings_.warn(diag::source_tag_comma, record, {{"{kept}", kept, true}});
}

void field_checks::check_beryllium_near(const material_block& block, std::uint64_t record)
{
    if (!beryllium_9_label(block.matlabel) || !jeff_3_0_tag(block.srctag))
        return;
    warnings_.warn(diag::beryllium_near, record,
                   {{"{label}", stripped(block.matlabel), true},
                    {"{tag}", trimmed_text(block.srctag), true}});
}

// before: the value before the i-th (from 0), none for the first.
void field_checks::check_sigz_value(const sigz_field& field, const sigz_field* before,
                                   std::size_t i, std::uint64_t record)
{
    if (!field.positive_finite()) {
        warnings_.warn(diag::sigz_not_positive, record,
                       {{"{i}", decimal_text(i + 1).text()}, {"{field}", field.text()}});
    } else if (before == nullptr) {
        if (field.text() != first_sigz && field.magnitude() < infinite_dilution)
            warnings_.warn(diag::sigz_first, record, {{"{field}", field.text()}});
    } else if (before->positive_finite() && before->magnitude() <= field.magnitude()) {
        const decimal_text before_position(i);
        const decimal_text position(i + 1);
        warnings_.warn(diag::sigz_order, record,
                       {{"{i}", before_position.text()}, {"{j}", position.text()},
                        {"{a}", before->text()}, {"{b}", field.text()}});
    }
}

// A positive finite value whose one-digit form is another value by more than a part in
// 10^6: given as the shortest text that reads back as the value.
void field_checks::check_sigz_rounded(float value, const sigz_field& field, std::size_t i,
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
    warnings_.warn(diag::sigz_rounded, record,
                   {{"{i}", position.text()},
                    {"{value}", {given_chars.data(), static_cast<std::size_t>(end - given_chars.data())}},
                    {"{field}", field.text()}});
}

// Warning 57 for the run of sigma-zero values, from first on, that the read left as they
// were; the record is that of the run's first null.
void field_checks::check_given_sigz(std::span<const float> sigz,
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
    warnings_.warn(diag::nothing_given, notes[first].record,
                   {{"{what}", what.text()}, {"{kept}", kept.text()}});
}

// Sigma-zero values that are all whole numbers below 20 in decreasing order, two or more.
bool field_checks::check_sigz_exponents(std::span<const float> sigz,
                                       std::span<const element_note> notes)
{
    constexpr float above_exponents = 20;
    if (sigz.size() < 2)
        return false;
    for (std::size_t i = 0; i < sigz.size(); ++i) {
        const float v = sigz[i];
        if (!notes[i].given || !(v >= 0 && v < above_exponents) || std::trunc(v) != v ||
            (i > 0 && !(v < sigz[i - 1])))
            return false;
    }
    std::array<char, 64> values{};
    line_builder line(values);
    for (std::size_t i = 0; i < sigz.size(); ++i) {
        if (i > 0)
            line.put(' ');
        line.put(decimal_text(static_cast<int>(sigz[i])).text());
    }
    warnings_.warn(diag::sigz_exponents, notes[0].record, {{"{values}", line.text()}});
    return true;
}

// The last of two or more values stands on a later record than the one before it, is the
// block's neutron material number and is larger than that value: a MATXS name such as 9228
// taken as a value when a value is missing.
bool field_checks::check_mxname_as_sigz(std::span<const float> sigz,
                                       std::span<const element_note> notes)
{
    const std::size_t n = sigz.size();
    if (n < 2 || !notes[n - 1].given || !notes[n - 2].given ||
        notes[n - 1].record == notes[n - 2].record)
        return false;
    const float last = sigz[n - 1];
    if (matn_ < 1 || last != static_cast<float>(matn_) || !(last > sigz[n - 2]))
        return false;
    const decimal_text count_text(n);
    std::array<char, 32> found{};
    line_builder found_line(found);
    found_line.put(decimal_text(n - 1).text());
    found_line.put(n - 1 == 1 ? " value stands" : " values stand");
    const decimal_text value(static_cast<int>(last));
    warnings_.warn(diag::mxname_as_sigz, notes[n - 1].record,
                   {{"{n}", count_text.text()},
                    {"{found}", found_line.text()},
                    {"{value}", value.text()}});
    return true;
}

}  // namespace njdeck
