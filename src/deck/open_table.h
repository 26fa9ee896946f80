// An open-addressing table with linear probing from 64-bit numbers to small entries: what a
// checked run keeps of each block (the deck names it wrote, MATXS names, keys and material
// numbers) to tell when one comes again. It doubles before it would be more than three
// quarters full, so even while it doubles (old and new entries both held) it takes at most
// four entries for each number added, besides a first table of starting_entries; it takes
// none before the first.
#pragma once

#include "recio/sys.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace njdeck {

// A multiplier for a table's hash, drawn afresh for each run (odd, so that the
// multiplication loses no bit). With a fixed hash (FNV, an unseeded std::hash) a list could
// be made whose numbers all meet in one place of the table, which makes every insert probe
// all the numbers before it.
inline std::uint64_t fresh_hash_key() { return sys::random_seed() | 1U; }

// Entry: a small aggregate that holds its number as the member `number` and tells by `used()`
// whether it holds one; value-initialised, it is a free place.
template <class Entry>
class open_table {
public:
    static constexpr std::size_t starting_entries = 64;

    open_table() : key_(fresh_hash_key()) {}

    // The entry of the number, or null.
    Entry* find(std::uint64_t number)
    {
        if (entries_.empty())
            return nullptr;
        Entry& e = entries_[place_of(number)];
        return e.used() ? &e : nullptr;
    }
    const Entry* find(std::uint64_t number) const
    {
        if (entries_.empty())
            return nullptr;
        const Entry& e = entries_[place_of(number)];
        return e.used() ? &e : nullptr;
    }

    struct placed {
        Entry& entry;  // the entry held for the number
        bool added;    // false: the number was there already, and its entry stays as it was
    };
    // Adds entry (which is used) unless its number is there already.
    placed insert(const Entry& entry)
    {
        assert(entry.used());
        if (4 * (count_ + 1) > 3 * entries_.size())
            grow();
        Entry& e = entries_[place_of(entry.number)];
        if (e.used())
            return {e, false};
        e = entry;
        ++count_;
        return {e, true};
    }

    std::size_t size() const { return count_; }
    std::size_t entry_bytes() const { return entries_.size() * sizeof(Entry); }

private:
    // Multiply-shift with the run's key: the high bits of the product give the first place.
    // The place that holds the number, or the free place where it goes; the table is never
    // full, so the probe ends.
    std::size_t place_of(std::uint64_t number) const
    {
        const std::size_t mask = entries_.size() - 1;
        auto at = static_cast<std::size_t>((number * key_) >> (64 - bits_));
        while (entries_[at].used() && entries_[at].number != number)
            at = (at + 1) & mask;
        return at;
    }
    void grow()
    {
        std::vector<Entry> old(std::max(starting_entries, 2 * entries_.size()), Entry{});
        old.swap(entries_);
        bits_ = static_cast<unsigned>(std::countr_zero(entries_.size()));
        for (const Entry& e : old)
            if (e.used())
                entries_[place_of(e.number)] = e;
    }

    std::vector<Entry> entries_;
    std::size_t count_ = 0;
    std::uint64_t key_;
    unsigned bits_ = 0;  // the table has 2^bits_ entries
};

}  // namespace njdeck
