// Deck production: one complete material block becomes one deck file.
#pragma once

#include "deck/material_block.h"

#include <span>
#include <string_view>

namespace njdeck {

// The key without leading and trailing blanks, followed by ".nji", blank-padded to 10.
text_field<10> deck_file_name(std::string_view matkey);

// Writes the block's deck into the file named from its key and closes it. Left-justifies
// matlabel, srctag and mxname in place. Failures of the deck file end the process.
void make_deck(material_block& block);

}  // namespace njdeck
