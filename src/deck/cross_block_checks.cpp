// The checks of a checked run that hold a block against the other blocks of its list, and the
// list's decks against those of other lists in the current folder.
#include "deck/cross_block_checks.h"

#include "recio/sys.h"
#include "report/ascii.h"
#include "report/line_output.h"
#include "report/shown_text.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>
#include <span>

namespace njdeck {
namespace {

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

// Decks are told apart by the one spelling of their name's stem.
void cross_block_checks::check_deck_name(std::string_view name, std::uint64_t key_record)
{
    const std::string_view stem = name.substr(0, name.size() - deck_suffix.size());
    char spelled[deck_name_table::most_name_chars];
    const std::string_view spelling = one_spelling(stem, spelled);
    wrote_here_ = wrote_here_ || spelling.find('/') == std::string_view::npos;
    if (written_.insert(spelling))
        warnings_.warn(diag::deck_replaced, key_record, {{"{name}", name, true}});
}

// The whole field, its blanks included, is the name's number: a name and its field are one.
void cross_block_checks::check_mxname_twice(std::string_view mxname, std::uint64_t record,
                                            const block_seen& block)
{
    static_assert(decltype(material_block::mxname)::size() <= sizeof(std::uint64_t));
    constexpr std::uint64_t blank_name = packed_text("        ");
    const std::uint64_t packed = packed_text(mxname);
    if (packed == blank_name)
        return;
    const block_seen& first = mxnames_.insert(packed, block);
    if (first.key_record == block.key_record)
        return;
    const std::string_view name = trimmed_text(mxname);
    const block_named other(first.key, first.key_record);
    warnings_.warn(diag::mxname_twice, record,
                   {{"{name}", name, true}, {"{other}", other.text(), true}});
}

// Each numeric key is looked at against the neutron material numbers of the other blocks
// when the later of the two blocks is read, and said once.
void cross_block_checks::check_keys_of_others(const material_block& block,
                                              const block_seen& this_block)
{
    std::uint64_t key_value = 0;
    const bool numeric = key_number(block.matkey, key_value);
    const auto matn = static_cast<std::uint64_t>(static_cast<std::uint32_t>(block.matn));
    const auto tell = [this](numeric_key& k, std::uint64_t number, const block_seen& other) {
        k.told = true;
        const decimal_text key_text(number);
        const decimal_text own(k.matn);
        const block_named named(other.key, other.key_record);
        warnings_.warn(diag::key_of_other, k.block.key_record,
                       {{"{key}", key_text.text()},
                        {"{other}", named.text(), true},
                        {"{matn}", own.text()}});
    };
    if (numeric) {
        numeric_key& mine = numeric_keys_.insert(key_value, {this_block, block.matn, false});
        const block_seen* holder = first_of_matn_.find(key_value);
        if (holder != nullptr && !mine.told && mine.matn != static_cast<std::int32_t>(key_value) &&
            mine.block.key_record == this_block.key_record)
            tell(mine, key_value, *holder);
    }
    if (block.matn >= 0) {
        numeric_key* earlier = numeric_keys_.find(matn);
        if (earlier != nullptr && !earlier->told && earlier->block.key_record != this_block.key_record &&
            earlier->matn != block.matn)
            tell(*earlier, matn, this_block);
        first_of_matn_.insert(matn, this_block);
    }
}

void cross_block_checks::check_other_decks(std::uint64_t end_record)
{
    if (!wrote_here_)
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
    warnings_.warn(diag::other_decks, end_record,
                   {{"{count}", files.text()}, {"{names}", list.text()}});
}

}  // namespace njdeck
