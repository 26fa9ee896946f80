// A deck's file name, and the deck names a checked run has written, to tell when a name
// comes again.
#pragma once

#include "deck/material_block.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace njdeck {

inline constexpr std::string_view deck_suffix = ".nji";

// The key without leading and trailing blanks, followed by ".nji", blank-padded.
text_field<deck_name_chars> deck_file_name(std::string_view matkey);

// An open-addressing table of 8-byte entries with linear probing, its places drawn from a
// hash keyed afresh for each run. A name is a deck file name
// without ".nji": the key without its leading and trailing blanks, 1 to 5 characters. The
// table doubles before it would be more than three quarters full, so even while it doubles
// (old and new entries both held) it takes at most 32 bytes per name, besides a first table
// of starting_entries.
// A multiplier for a table's hash, drawn afresh for each run (odd).
std::uint64_t fresh_hash_key();

class deck_name_table {
public:
    static constexpr std::size_t most_name_chars = decltype(material_block::matkey)::size();
    static constexpr std::size_t starting_entries = 64;

    deck_name_table();

    // Adds the name; true when it was there already.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return count_; }
    std::size_t entry_bytes() const { return entries_.size() * sizeof(entry); }

private:
    struct entry {
        char name[most_name_chars];
        std::uint8_t length;  // 0: a free entry
        std::uint8_t unused[2];
        std::string_view view() const { return {name, length}; }
    };
    static_assert(sizeof(entry) == 8);

    std::size_t home_of(std::string_view name) const;
    entry& slot_for(std::string_view name);
    void grow();

    std::vector<entry> entries_;
    std::size_t count_ = 0;
    std::uint64_t key_;
    unsigned bits_ = 0;  // the table has 2^bits_ entries
};

}  // namespace njdeck
