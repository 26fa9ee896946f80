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

// The calls of each kind (as the failing build names them) that each deck of a run makes,
// counted by the failing build on runs of the first blocks of the input: a deck's calls are
// those of the run that ends after its block less those of the run that ends before it.
struct deck_call_counts {
    std::map<std::string, std::vector<int>> per_deck;
    std::map<std::string, int> outside_decks;  // the calls of a run of no block

    // The calls of the kind that each deck makes (none for a kind never counted).
    std::vector<int> of(const std::string& kind) const;
};

// Counts the calls of the failing build over the first blocks of the input, for each number
// of them from none to all: each a run of its own in a fresh folder that holds before, its
// input those blocks and a line EOF. Throws when such a run does not succeed.
deck_call_counts count_deck_calls(const std::string& failing_binary,
                                  std::span<const std::string> blocks,
                                  const folder_contents& before);

// The sweep of a table of call kinds is whole: every kind that a deck calls is in the table
// (but read, which reads the material list as it comes), every kind in the table is called
// by some deck, and none is called outside a deck (the sweep takes each call for a deck's).
void expect_every_deck_call_swept(const deck_call_counts& counts,
                                  const std::vector<std::string>& swept);

// The deck, counted from 0, that the nth call of a kind belongs to, where each deck makes
// calls_per_deck[deck] such calls; the number of decks when nth is past them all.
std::size_t deck_of_call(std::span<const int> calls_per_deck, int nth);

// How many calls of a kind the whole run makes.
int calls_in_run(std::span<const int> calls_per_deck);

// The place, counted from 0, of the nth call of a kind among its deck's calls of that kind.
int place_in_deck(std::span<const int> calls_per_deck, int nth);

}  // namespace njdeck::test
