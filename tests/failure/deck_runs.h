// The runs of the failure tests: njdeck, or its failing test build, on a few material blocks
// in a fresh folder that may hold older decks, and what the folder holds afterwards.
#pragma once

#include "support/child_process.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck::test {

// File name to content.
using folder_contents = std::map<std::string, std::string>;

struct deck_run {
    child_outcome outcome;
    folder_contents folder;
};

struct deck_run_setup {
    std::string input;                      // standard input
    folder_contents before{};               // the folder before the run
    std::vector<std::string> settings{};    // "NAME=value" for the environment
    std::vector<std::string> args{};
};

// A material block of the key whose deck is shorter than the output block, so that it is
// written with one write; its last record is not blank.
std::string short_block(std::string_view key);

deck_run run_in_fresh_folder(const std::string& binary, const deck_run_setup& setup);

// The folder a run of njdeck itself leaves, for the sweeps to compare with; throws when that
// run does not succeed.
folder_contents clean_run_folder(const std::string& binary, const deck_run_setup& setup);

// The deck, counted from 0, that the nth call of a kind belongs to, where each deck makes
// calls_per_deck[deck] such calls; the number of decks when nth is past them all.
std::size_t deck_of_call(std::span<const int> calls_per_deck, int nth);

// How many calls of a kind the whole run makes.
int calls_in_run(std::span<const int> calls_per_deck);

}  // namespace njdeck::test
