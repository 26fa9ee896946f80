// A table from 64-bit numbers to small values that a checked run keeps for each block (a
// MATXS name, a key or a material number packed into a number, and what the warnings say of
// its block), on the run's one open-addressing table (deck/open_table.h).
#pragma once

#include "deck/open_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // The value of the number, or null.
    Value* find(std::uint64_t number)
    {
        entry* e = table_.find(number);
        return e != nullptr ? &e->value : nullptr;
    }
    // Adds the number with the value unless it is there; returns the value held.
    Value& insert(std::uint64_t number, const Value& value)
    {
        return table_.insert({number, value, true}).entry.value;
    }

private:
    // Any number may come, 0 too, so an entry says itself whether it is used.
    struct entry {
        std::uint64_t number = 0;
        Value value{};
        bool held = false;
        bool used() const { return held; }
    };
    open_table<entry> table_;
};

}  // namespace njdeck
