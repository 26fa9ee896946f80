// The table of deck names written in a checked run.
#include "deck/deck_names.h"

#include <algorithm>
#include <cassert>

namespace njdeck {
namespace {

// FNV-1a over the name's bytes.
std::uint32_t name_hash(std::string_view name)
{
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

}  // namespace

// The entry that holds the name, or the free entry where it goes. The table is never full,
// so the probe ends.
deck_name_table::entry& deck_name_table::slot_for(std::string_view name)
{
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = name_hash(name) & mask;; i = (i + 1) & mask)
        if (entries_[i].length == 0 || entries_[i].view() == name)
            return entries_[i];
}

void deck_name_table::grow()
{
    std::vector<entry> old(std::max(starting_entries, 2 * entries_.size()), entry{});
    old.swap(entries_);
    for (const entry& e : old)
        if (e.length != 0)
            slot_for(e.view()) = e;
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
