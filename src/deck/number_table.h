// A table from 64-bit numbers to small values that a checked run keeps for each block (a
// MATXS name, a key or a material number packed into a number, and what the warnings say of
// its block). Open addressing with linear probing; it doubles before it would be more than
// three quarters full, so it holds at most about three entries for each number added.
#pragma once

#include "deck/deck_names.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace njdeck {

// The bytes of a short text (at most 8) as one number, the first byte lowest.
constexpr std::uint64_t packed_text(std::string_view text)
{
    std::uint64_t packed = 0;
    for (std::size_t i = text.size(); i-- > 0;)
        packed = (packed << 8) | static_cast<unsigned char>(text[i]);
    return packed;
}

template <class Value>
class number_table {
public:
    static constexpr std::size_t starting_entries = 64;

    number_table() : entries_(starting_entries), key_(fresh_hash_key()) {}

    // The value of the number, or null.
    Value* find(std::uint64_t number)
    {
        entry& e = slot_for(number);
        return e.used ? &e.value : nullptr;
    }
    // Adds the number with the value unless it is there; returns the value held.
    Value& insert(std::uint64_t number, const Value& value)
    {
        if (4 * (count_ + 1) > 3 * entries_.size())
            grow();
        entry& e = slot_for(number);
        if (!e.used) {
            e = {number, value, true};
            ++count_;
        }
        return e.value;
    }

private:
    struct entry {
        std::uint64_t number = 0;
        Value value{};
        bool used = false;
    };

    entry& slot_for(std::uint64_t number)
    {
        const std::size_t mask = entries_.size() - 1;
        // Multiply-shift with the run's key, as the deck name table does.
        const auto bits = static_cast<unsigned>(std::countr_zero(entries_.size()));
        auto at = static_cast<std::size_t>((number * key_) >> (64 - bits));
        while (entries_[at].used && entries_[at].number != number)
            at = (at + 1) & mask;
        return entries_[at];
    }
    void grow()
    {
        std::vector<entry> old(entries_.size() * 2);
        old.swap(entries_);
        for (const entry& e : old)
            if (e.used)
                slot_for(e.number) = e;
    }

    std::vector<entry> entries_;
    std::size_t count_ = 0;
    std::uint64_t key_;
};

}  // namespace njdeck
