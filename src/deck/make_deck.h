// Deck production: one complete material block becomes one deck file.
#pragma once

#include "deck/material_block.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck {

inline constexpr std::string_view deck_suffix = ".nji";

// Where a deck goes: into its file, or nowhere (a dry run, which touches no file).
enum class deck_output : std::uint8_t { file, none };

// The key without leading and trailing blanks, followed by ".nji", blank-padded to 10.
text_field<10> deck_file_name(std::string_view matkey);

// Writes the block's deck into the file named from its key and closes it. Left-justifies
// matlabel, srctag and mxname in place. Failures of the deck file end the process. With
// deck_output::none the block is prepared the same way and its file name is checked (a
// refused name still raises 102), but no file is touched.
void make_deck(material_block& block, deck_output output = deck_output::file);

}  // namespace njdeck
