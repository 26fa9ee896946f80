// A deck's file name, and the deck names a checked run has written, to tell when a name
// comes again.
#pragma once

#include "deck/material_block.h"
#include "deck/open_table.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace njdeck {

inline constexpr std::string_view deck_suffix = ".nji";

// The key without leading and trailing blanks, followed by ".nji", blank-padded.
text_field<deck_name_chars> deck_file_name(std::string_view matkey);

// The deck names a checked run has written. A name is a deck file name without ".nji": the
// key without its leading and trailing blanks, 1 to 5 characters. Each is held as one 8-byte
// number on the run's open-addressing table (deck/open_table.h), so that even while the
// table doubles it takes at most 32 bytes per name, besides a first table of
// starting_entries.
class deck_name_table {
    // The name's bytes and its length packed into number, which is 0 for no name.
    struct entry {
        std::uint64_t number = 0;
        bool used() const { return number != 0; }
    };
    static_assert(sizeof(entry) == 8);

public:
    static constexpr std::size_t most_name_chars = decltype(material_block::matkey)::size();
    static constexpr std::size_t starting_entries = open_table<entry>::starting_entries;

    // Adds the name; true when it was there already.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return names_.size(); }
    std::size_t entry_bytes() const { return names_.entry_bytes(); }

private:
    open_table<entry> names_;
};

}  // namespace njdeck
