// A deck's file name, and the table of deck names written in a checked run.
#include "deck/deck_names.h"

#include "recio/sys.h"
#include "text/text_field.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <numeric>

namespace njdeck {
namespace {

// The name's bytes and its length as one number: a name has at most seven bytes.
std::uint64_t packed(std::string_view name)
{
    return std::accumulate(name.begin(), name.end(), std::uint64_t{name.size()},
                           [](std::uint64_t value, char c) {
                               return value << 8 | static_cast<unsigned char>(c);
                           });
}
static_assert(deck_name_table::most_name_chars < sizeof(std::uint64_t));

// A key drawn afresh for each run, so that no list can be made whose names all meet in one
// place of the table: keys from a fixed hash (FNV, an unseeded std::hash) can be chosen to
// collide, which makes every insert probe all the names before it.
std::uint64_t run_key()
{
    return sys::random_seed() | 1U;  // odd, so that the multiplication loses no bit
}

}  // namespace

static_assert(decltype(material_block::matkey)::size() + deck_suffix.size() <= deck_name_chars);

text_field<deck_name_chars> deck_file_name(std::string_view matkey)
{
    assert(matkey.size() == decltype(material_block::matkey)::size());
    const std::string_view key = stripped(matkey);
    text_field<deck_name_chars> name;
    const auto suffix_at = std::copy(key.begin(), key.end(), name.chars.begin());
    std::copy(deck_suffix.begin(), deck_suffix.end(), suffix_at);
    return name;
}

std::uint64_t fresh_hash_key() { return run_key(); }

deck_name_table::deck_name_table() : key_(run_key()) {}

// Multiply-shift: the high bits of the product of the packed name and the run's odd key.
std::size_t deck_name_table::home_of(std::string_view name) const
{
    const std::uint64_t product = packed(name) * key_;
    return static_cast<std::size_t>(product >> (64 - bits_));
}

// The entry that holds the name, or the free entry where it goes. The table is never full,
// so the probe ends.
deck_name_table::entry& deck_name_table::slot_for(std::string_view name)
{
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = home_of(name);; i = (i + 1) & mask)
        if (entries_[i].length == 0 || entries_[i].view() == name)
            return entries_[i];
}

void deck_name_table::grow()
{
    std::vector<entry> old(std::max(starting_entries, 2 * entries_.size()), entry{});
    old.swap(entries_);
    bits_ = static_cast<unsigned>(std::countr_zero(entries_.size()));
    for (const entry& e : old)
        if (e.length != 0)
            slot_for(e.view()) = e;
}

bool deck_name_table::contains(std::string_view name) const
{
    if (entries_.empty() || name.empty() || name.size() > most_name_chars)
        return false;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = home_of(name);; i = (i + 1) & mask) {
        if (entries_[i].length == 0)
            return false;
        if (entries_[i].view() == name)
            return true;
    }
}

bool deck_name_table::insert(std::string_view name)
{
    assert(!name.empty() && name.size() <= most_name_chars);
    if (4 * (count_ + 1) > 3 * entries_.size())
        grow();
    entry& e = slot_for(name);
    if (e.length != 0)
        return true;
    std::copy(name.begin(), name.end(), e.name);
    e.length = static_cast<std::uint8_t>(name.size());
    ++count_;
    return false;
}

}  // namespace njdeck
