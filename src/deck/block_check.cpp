// The warnings of a checked run.
#include "deck/block_check.h"

#include "deck/deck_template.h"
#include "deck/make_deck.h"
#include "recio/deck_writer.h"
#include "report/ascii.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <atomic>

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

// Equal once leading and trailing blanks are removed, letter case ignored.
bool equal_ignoring_case(std::string_view field, std::string_view word)
{
    const quoted trimmed(field);
    const std::string_view text = trimmed.text();
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [](char a, char b) { return ascii_upper(a) == ascii_upper(b); });
}

// A sigma-zero value as the deck writes it, and where it stands for the order: the
// exponent, then the digit.
struct sigz_field {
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

void block_check::warn(diag number, std::uint64_t record,
                       std::initializer_list<message_insert> inserts)
{
    report_warning(number, record, inserts);
    count_one(warnings_);
}

void block_check::check_length(std::string_view name, std::string_view field, const read_outcome& read)
{
    if (!read.text_cut)
        return;
    const decimal_text n(field.size());
    warn(diag::long_text, read.value_record,
                   {{"{field}", name}, {"{n}", n.text()}, {"{kept}", quoted(field).text()}});
}

void block_check::check_control(std::string_view name, std::string_view field, std::uint64_t record)
{
    const auto found = std::find_if(field.begin(), field.end(), ascii_control);
    if (found == field.end())
        return;
    const decimal_text code(static_cast<unsigned char>(*found));
    warn(diag::control_char, record, {{"{field}", name}, {"{code}", code.text()}});
}

void block_check::check_rest(const read_outcome& read)
{
    if (read.rest.present)
        warn(diag::record_rest, read.record, {{"{rest}", quoted(read.rest).text()}});
}

// A text value of a free-format read: cut to its field, and control characters in it.
void block_check::check_text(std::string_view name, std::string_view field, const read_outcome& read)
{
    check_length(name, field, read);
    check_control(name, field, read.value_record);
}

void block_check::check_material_number(std::int32_t number, std::uint64_t record)
{
    if (number >= 1 && number <= highest_material)
        return;
    warn(diag::matn_range, record, {{"{value}", decimal_text(number).text()}});
}

void block_check::check_sigz_value(std::span<const float> sigz, std::size_t i, std::uint64_t record)
{
    const sigz_field field(sigz[i]);
    const decimal_text position(i + 1);
    if (!field.positive_finite()) {
        warn(diag::sigz_not_positive, record,
                       {{"{i}", position.text()}, {"{field}", field.text()}});
    } else if (i == 0) {
        if (field.text() != first_sigz)
            warn(diag::sigz_first, record, {{"{field}", field.text()}});
    } else if (const sigz_field before(sigz[i - 1]);
               before.positive_finite() && before.magnitude() <= field.magnitude()) {
        const decimal_text before_position(i);
        warn(diag::sigz_order, record,
                       {{"{i}", before_position.text()}, {"{j}", position.text()},
                        {"{a}", before.text()}, {"{b}", field.text()}});
    }
}

void block_check::key(const material_block& block, const read_outcome& read)
{
    count_one(blocks_);
    check_text("key", block.matkey, read);
    check_rest(read);
}

void block_check::label(const material_block& block, const read_outcome& read)
{
    check_text("label", block.matlabel, read);
    check_rest(read);
}

void block_check::material_numbers(const material_block& block, const read_outcome& read,
                                   std::span<const std::uint64_t, 2> records)
{
    check_material_number(block.matn, records[0]);
    check_material_number(block.matg, records[1]);
    check_rest(read);
}

void block_check::source_tag(const material_block& block, const read_outcome& read)
{
    if (read.rest.present)
        warn(diag::source_tag_rest, read.record);
    check_control("source tag", block.srctag, read.record);
    const bool beryllium_ignoring_case = equal_ignoring_case(block.matlabel, beryllium_label) &&
                                         equal_ignoring_case(block.srctag, beryllium_tag);
    if (beryllium_ignoring_case && !is_beryllium(block.matlabel, block.srctag))
        warn(diag::beryllium_case, read.record);
}

void block_check::count(const material_block& block, const read_outcome& read)
{
    if (block.nsigz < 1)
        warn(diag::no_sigz, read.value_record, {{"{value}", decimal_text(block.nsigz).text()}});
    check_rest(read);
}

void block_check::sigz(std::span<const float> sigz, const read_outcome& read,
                       std::span<const std::uint64_t> records)
{
    for (std::size_t i = 0; i < sigz.size(); ++i)
        check_sigz_value(sigz, i, records[i]);
    check_rest(read);
}

void block_check::mxname(const material_block& block, const read_outcome& read)
{
    check_text("MATXS name", block.mxname, read);
    if (const quoted name(block.mxname); name.text().size() > longest_mx_identification)
        warn(diag::long_mxname, read.value_record, {{"{kept}", name.text()}});
    check_rest(read);
}

void block_check::last_record(const read_outcome& read)
{
    if (read.rest.present)
        warn(diag::last_record, read.record, {{"{text}", quoted(read.rest).text()}});
}

void block_check::deck(std::string_view matkey, std::uint64_t key_record)
{
    const text_field<10> deck_file = deck_file_name(matkey);
    const std::string_view name = std::string_view(deck_file).substr(0, trimmed_length(deck_file));
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    if (written_.insert(stem))
        warn(diag::deck_replaced, key_record, {{"{name}", name}});
}

void block_check::deck_written() { count_one(decks_); }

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
