// The name of a deck's file of its own, ".NAME.RANDOM.njdeck-tmp" in the deck's folder: made
// for a replace, and read back by the stray sweep to find the deck a stray was made for.
#pragma once

#include "recio/deck_state.h"

#include <climits>
#include <string_view>

namespace njdeck::deck_file {

// ".LEAF.RANDOM.njdeck-tmp" into fresh, RANDOM drawn from the run's generator (seeded on its
// first use); false when that is too long for a name.
bool name_fresh_file(std::string_view leaf, run_state& run, char (&fresh)[NAME_MAX + 1]);

// The deck a stray of the naming pattern was made for, or nothing for another name.
std::string_view deck_of_stray(std::string_view name);

}  // namespace njdeck::deck_file
