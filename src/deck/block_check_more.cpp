// The checks of a checked run that look past a single field's value: what kind of input it
// is, near misses of the beryllium case, texts cut by a slash or swallowed by a quote, names
// and keys that other blocks of the list hold too, and the decks of other lists beside
// this one's.
#include "deck/block_check.h"

#include "recio/sys.h"
#include "report/ascii.h"
#include "report/compressed_data.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace njdeck {
namespace {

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

// The key of a block and the record it stands on: "KEY (from record N)".
struct block_named {
    std::array<char, 96> chars{};
    std::size_t length = 0;

    block_named(std::uint64_t packed_key, std::uint64_t record)
    {
        std::array<char, 8> key{};
        std::size_t key_length = 0;
        for (; packed_key != 0; packed_key >>= 8)
            key[key_length++] = static_cast<char>(packed_key & 0xFF);
        line_builder line(chars);
        put_shown(line, {key.data(), key_length});
        line.put(" (from record ");
        line.put(decimal_text(record).text());
        line.put(')');
        length = line.used();
    }
    std::string_view text() const { return {chars.data(), length}; }
};

// What the first bytes of an input say it is when it is text saved as UTF-16 without a byte
// order mark (every other byte a zero byte), or nothing.
std::string_view utf16_kind(std::string_view start)
{
    constexpr std::size_t looked_at = 64;
    const std::string_view pairs = start.substr(0, std::min(start.size(), looked_at) & ~std::size_t{1});
    constexpr std::size_t fewest_pairs = 2;
    if (pairs.size() < 2 * fewest_pairs)
        return {};
    bool even_zero = true;
    bool odd_zero = true;
    bool even_text = true;
    bool odd_text = true;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        even_zero = even_zero && pairs[i] == '\0';
        odd_zero = odd_zero && pairs[i + 1] == '\0';
        even_text = even_text && pairs[i] != '\0';
        odd_text = odd_text && pairs[i + 1] != '\0';
    }
    if ((odd_zero && even_text) || (even_zero && odd_text))
        return "every other byte is a zero byte, as in UTF-16 saved without a byte order mark";
    return {};
}

bool key_number(std::string_view key, std::uint64_t& number)
{
    key = stripped(key);
    if (key.empty() || leading_digits(key) != key.size())
        return false;
    number = std::accumulate(key.begin(), key.end(), std::uint64_t{0}, [](std::uint64_t value, char c) {
        return value * 10 + static_cast<std::uint64_t>(digit_value(c));
    });
    return true;
}

// The smallest names of a folder's listing, in byte order, at most three of them.
class first_names {
public:
    static constexpr std::size_t most = 3;
    static constexpr std::size_t name_bytes = 64;

    void offer(std::string_view name)
    {
        name = name.substr(0, name_bytes);
        std::size_t at = count_;
        while (at > 0 && name < view(at - 1))
            --at;
        if (at == most)
            return;
        for (std::size_t i = std::min(count_, most - 1); i > at; --i)
            names_[i] = names_[i - 1];
        std::copy(name.begin(), name.end(), names_[at].chars.begin());
        names_[at].length = name.size();
        count_ = std::min(count_ + 1, most);
    }
    std::size_t count() const { return count_; }
    std::string_view view(std::size_t i) const { return {names_[i].chars.data(), names_[i].length}; }

private:
    struct held_name {
        std::array<char, name_bytes> chars{};
        std::size_t length = 0;
    };
    std::array<held_name, most> names_{};
    std::size_t count_ = 0;
};

// The .nji files of the working folder that this run did not write: regular files, not
// followed through a link.
struct other_decks {
    const deck_name_table& written;
    std::uint64_t count = 0;
    first_names names;

    void offer(const char* entry, sys::file_kind kind)
    {
        const std::string_view name = entry;
        if (name.size() <= deck_suffix.size() || !name.ends_with(deck_suffix) ||
            written.contains(name.substr(0, name.size() - deck_suffix.size())))
            return;
        if (kind == sys::file_kind::unknown)
            kind = sys::status_at(sys::working_folder, entry).kind;
        if (kind != sys::file_kind::regular)
            return;
        ++count;
        names.offer(name);
    }
    static void offer_entry(const char* name, sys::file_kind kind, void* context)
    {
        static_cast<other_decks*>(context)->offer(name, kind);
    }
};

}  // namespace

void block_check::check_not_text(record_reader& reader)
{
    const std::string_view start = reader.input_start_bytes();
    std::array<char, max_line_chars> chars{};
    line_builder what(chars);
    if (const compressed_format* format = compressed_format_of(start); format != nullptr) {
        what.put("it begins as ");
        what.put(format->kind);
        what.put(", which ");
        what.put(format->unpack);
        what.put(" unpacks");
    } else {
        what.put(utf16_kind(start));
    }
    if (what.used() == 0)
        return;
    not_text_ = true;
    warn(diag::not_text, 1, {{"{what}", what.text()}});
}

void block_check::check_beryllium_near(const material_block& block, std::uint64_t record)
{
    if (!beryllium_9_label(block.matlabel) || !jeff_3_0_tag(block.srctag))
        return;
    warn(diag::beryllium_near, record,
         {{"{label}", stripped(block.matlabel), true}, {"{tag}", trimmed_text(block.srctag), true}});
}

// The slash ends the value; the quote of the rest holds it and what follows.
void block_check::check_slash_cut(std::string_view name, std::string_view field,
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
    warn(diag::slash_cut, read.value_record,
         {{"{field}", name}, {"{text}", text.text(), true}, {"{kept}", stripped(field), true}});
}

void block_check::check_source_tag_signs(std::string_view tag, std::uint64_t record)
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
        warn(diag::source_tag_sign, record, {{"{kept}", kept, true}, {"{sign}", sign}});
    if (kept.find(',') != std::string_view::npos)
        warn(diag::source_tag_comma, record, {{"{kept}", kept, true}});
}

// A text read alone ends on a later record than it began only when its quotes ran on.
void block_check::check_long_quote(std::string_view name, const read_outcome& read)
{
    if (read.record == read.value_record)
        return;
    const decimal_text open(read.value_record);
    const decimal_text close(read.record);
    warn(diag::long_quote, read.value_record,
         {{"{field}", name}, {"{open}", open.text()}, {"{close}", close.text()}});
}

// The deck's file name as it stands in its folder: after the last slash.
void block_check::check_hidden_deck(std::string_view name, std::uint64_t record)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view in_folder = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (!in_folder.starts_with('.'))
        return;
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    warn(diag::hidden_deck, record, {{"{key}", stem, true}, {"{name}", name, true}});
}

// Sigma-zero values that are all whole numbers below 20 in decreasing order, two or more.
bool block_check::check_sigz_exponents(std::span<const float> sigz,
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
    warn(diag::sigz_exponents, notes[0].record, {{"{values}", line.text()}});
    return true;
}

// The last of two or more values stands on a later record than the one before it, is the
// block's neutron material number and is larger than that value: a MATXS name such as 9228
// taken as a value when a value is missing.
bool block_check::check_mxname_as_sigz(std::span<const float> sigz,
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
    warn(diag::mxname_as_sigz, notes[n - 1].record,
         {{"{n}", count_text.text()}, {"{found}", found_line.text()}, {"{value}", value.text()}});
    return true;
}

// The whole field, its blanks included, is the name's number: a name and its field are one.
void block_check::check_mxname_twice(std::string_view mxname, std::uint64_t record)
{
    static_assert(decltype(material_block::mxname)::size() <= sizeof(std::uint64_t));
    constexpr std::uint64_t blank_name = packed_text("        ");
    const std::uint64_t packed = packed_text(mxname);
    if (packed == blank_name)
        return;
    const block_seen& first = mxnames_.insert(packed, {key_of_block_, key_record_});
    if (first.key_record == key_record_)
        return;
    const std::string_view name = trimmed_text(mxname);
    const block_named other(first.key, first.key_record);
    warn(diag::mxname_twice, record, {{"{name}", name, true}, {"{other}", other.text(), true}});
}

// Each numeric key is looked at against the neutron material numbers of the other blocks
// when the later of the two blocks is read, and said once.
void block_check::check_keys_of_others(const material_block& block)
{
    std::uint64_t key_value = 0;
    const bool numeric = key_number(block.matkey, key_value);
    const auto matn = static_cast<std::uint64_t>(static_cast<std::uint32_t>(block.matn));
    const auto tell = [this](numeric_key& k, std::uint64_t number, const block_seen& other) {
        k.told = true;
        const decimal_text key_text(number);
        const decimal_text own(k.matn);
        const block_named named(other.key, other.key_record);
        warn(diag::key_of_other, k.block.key_record,
             {{"{key}", key_text.text()}, {"{other}", named.text(), true}, {"{matn}", own.text()}});
    };
    if (numeric) {
        numeric_key& mine =
            numeric_keys_.insert(key_value, {{key_of_block_, key_record_}, block.matn, false});
        const block_seen* holder = first_of_matn_.find(key_value);
        if (holder != nullptr && !mine.told && mine.matn != static_cast<std::int32_t>(key_value) &&
            mine.block.key_record == key_record_)
            tell(mine, key_value, *holder);
    }
    if (block.matn >= 0) {
        numeric_key* earlier = numeric_keys_.find(matn);
        if (earlier != nullptr && !earlier->told && earlier->block.key_record != key_record_ &&
            earlier->matn != block.matn)
            tell(*earlier, matn, {key_of_block_, key_record_});
        first_of_matn_.insert(matn, {key_of_block_, key_record_});
    }
}

void block_check::check_other_decks(std::uint64_t end_record)
{
    if (!writes_decks_ || !wrote_here_)
        return;
    // A folder that cannot be read, wholly or in part, tells of the files it gave.
    other_decks found{written_, 0, {}};
    static_cast<void>(sys::scan_folder(sys::working_folder, other_decks::offer_entry, &found));
    const std::uint64_t others = found.count;
    const first_names& names = found.names;
    if (others == 0)
        return;
    std::array<char, 48> count_chars{};
    line_builder files(count_chars);
    files.put(decimal_text(others).text());
    files.put(others == 1 ? " .nji file" : " .nji files");
    std::array<char, 4 * (3 * first_names::name_bytes + 8)> shown{};
    line_builder list(shown);
    for (std::size_t i = 0; i < names.count(); ++i) {
        if (i > 0)
            list.put(", ");
        put_shown(list, names.view(i));
    }
    if (others > names.count())
        list.put(", ...");
    warn(diag::other_decks, end_record, {{"{count}", files.text()}, {"{names}", list.text()}});
}

void block_check::note_deck_name(std::string_view stem)
{
    wrote_here_ = wrote_here_ || stem.find('/') == std::string_view::npos;
}

}  // namespace njdeck
