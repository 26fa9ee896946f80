// The warnings of a checked run.
#include "deck/block_check.h"

#include "deck/deck_template.h"
#include "deck/make_deck.h"
#include "main/diagnostics.h"
#include "main/line_output.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>

namespace njdeck {
namespace {

constexpr std::string_view ellipsis = "...";
constexpr std::string_view first_sigz = "1.E+10";
constexpr std::size_t longest_mx_identification = 6;
constexpr std::int32_t highest_material = 9999;

// A text quoted in a warning: its characters without leading and trailing blanks, at most
// unread_text::quote_chars of them, then "..." when there were more.
class quoted {
public:
    quoted(std::string_view text, bool more)
    {
        const std::size_t first = std::min(text.find_first_not_of(blank), text.size());
        text = text.substr(first, trimmed_length(text) - std::min(first, trimmed_length(text)));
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

bool is_control(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code < 32 || code == 127;
}

void check_length(std::string_view name, std::string_view field, const read_outcome& read)
{
    if (!read.text_cut)
        return;
    const decimal_text n(field.size());
    report_warning(diag::long_text, read.value_record,
                   {{"{field}", name}, {"{n}", n.text()}, {"{kept}", quoted(field).text()}});
}

void check_control(std::string_view name, std::string_view field, std::uint64_t record)
{
    const auto found = std::find_if(field.begin(), field.end(), is_control);
    if (found == field.end())
        return;
    const decimal_text code(static_cast<unsigned char>(*found));
    report_warning(diag::control_char, record, {{"{field}", name}, {"{code}", code.text()}});
}

void check_rest(const read_outcome& read)
{
    if (read.rest.present)
        report_warning(diag::record_rest, read.record, {{"{rest}", quoted(read.rest).text()}});
}

// A text value of a free-format read: cut to its field, and control characters in it.
void check_text(std::string_view name, std::string_view field, const read_outcome& read)
{
    check_length(name, field, read);
    check_control(name, field, read.value_record);
}

void check_material_number(std::int32_t number, std::uint64_t record)
{
    if (number >= 1 && number <= highest_material)
        return;
    report_warning(diag::matn_range, record, {{"{value}", decimal_text(number).text()}});
}

// Equal once leading and trailing blanks are removed, letter case ignored.
bool equal_ignoring_case(std::string_view field, std::string_view word)
{
    const quoted trimmed(field);
    const std::string_view text = trimmed.text();
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [&](char a, char b) { return fold(a) == fold(b); });
}

// Equal by the deck's own rule: left-justified and compared with trailing blanks ignored.
bool equal_as_deck(std::string_view field, std::string_view word)
{
    return quoted(field).text() == word;
}

// A sigma-zero value as the deck writes it, and where it stands for the order: the
// exponent, then the digit.
struct sigz_field {
    std::array<char, sigz_field_chars> chars{};

    explicit sigz_field(float value) { format_sigz_field(value, chars); }
    std::string_view text() const { return {chars.data(), trimmed_length({chars.data(), chars.size()})}; }
    bool positive_finite() const { return chars[0] >= '1' && chars[0] <= '9'; }
    int magnitude() const
    {
        const int exponent = (chars[4] - '0') * 10 + (chars[5] - '0');
        return (chars[3] == '-' ? -exponent : exponent) * 10 + (chars[0] - '0');
    }
};

void check_sigz_value(std::span<const float> sigz, std::size_t i, std::uint64_t record)
{
    const sigz_field field(sigz[i]);
    const decimal_text position(i + 1);
    if (!field.positive_finite()) {
        report_warning(diag::sigz_not_positive, record,
                       {{"{i}", position.text()}, {"{field}", field.text()}});
    } else if (i == 0) {
        if (field.text() != first_sigz)
            report_warning(diag::sigz_first, record, {{"{field}", field.text()}});
    } else if (const sigz_field before(sigz[i - 1]);
               before.positive_finite() && before.magnitude() <= field.magnitude()) {
        const decimal_text before_position(i);
        report_warning(diag::sigz_order, record,
                       {{"{i}", before_position.text()}, {"{j}", position.text()},
                        {"{a}", before.text()}, {"{b}", field.text()}});
    }
}

}  // namespace

void block_check::key(const material_block& block, const read_outcome& read) const
{
    if (!on_)
        return;
    check_text("key", block.matkey, read);
    check_rest(read);
}

void block_check::label(const material_block& block, const read_outcome& read) const
{
    if (!on_)
        return;
    check_text("label", block.matlabel, read);
    check_rest(read);
}

void block_check::material_numbers(const material_block& block, const read_outcome& read,
                                   std::span<const std::uint64_t, 2> records) const
{
    if (!on_)
        return;
    check_material_number(block.matn, records[0]);
    check_material_number(block.matg, records[1]);
    check_rest(read);
}

void block_check::source_tag(const material_block& block, const read_outcome& read) const
{
    if (!on_)
        return;
    if (read.rest.present)
        report_warning(diag::source_tag_rest, read.record);
    check_control("source tag", block.srctag, read.record);
    const bool beryllium_ignoring_case = equal_ignoring_case(block.matlabel, beryllium_label) &&
                                         equal_ignoring_case(block.srctag, beryllium_tag);
    const bool beryllium = equal_as_deck(block.matlabel, beryllium_label) &&
                           equal_as_deck(block.srctag, beryllium_tag);
    if (beryllium_ignoring_case && !beryllium)
        report_warning(diag::beryllium_case, read.record);
}

void block_check::count(const material_block& block, const read_outcome& read) const
{
    if (!on_)
        return;
    if (block.nsigz < 1)
        report_warning(diag::no_sigz, read.value_record, {{"{value}", decimal_text(block.nsigz).text()}});
    check_rest(read);
}

void block_check::sigz(std::span<const float> sigz, const read_outcome& read,
                       std::span<const std::uint64_t> records) const
{
    if (!on_)
        return;
    for (std::size_t i = 0; i < sigz.size(); ++i)
        check_sigz_value(sigz, i, records[i]);
    check_rest(read);
}

void block_check::mxname(const material_block& block, const read_outcome& read) const
{
    if (!on_)
        return;
    check_text("MATXS name", block.mxname, read);
    if (const quoted name(block.mxname); name.text().size() > longest_mx_identification)
        report_warning(diag::long_mxname, read.value_record, {{"{kept}", name.text()}});
    check_rest(read);
}

void block_check::last_record(const read_outcome& read) const
{
    if (on_ && read.rest.present)
        report_warning(diag::last_record, read.record, {{"{text}", quoted(read.rest).text()}});
}

void block_check::deck(std::string_view matkey, std::uint64_t key_record)
{
    if (!on_)
        return;
    const text_field<10> deck_file = deck_file_name(matkey);
    const std::string_view name = std::string_view(deck_file).substr(0, trimmed_length(deck_file));
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    if (written_.insert(stem))
        report_warning(diag::deck_replaced, key_record, {{"{name}", name}});
}

}  // namespace njdeck
