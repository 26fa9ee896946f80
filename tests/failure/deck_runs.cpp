// Runs of the failure tests in fresh folders.
#include "failure/deck_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace njdeck::test {

// The block is eight lines long, and callers build on that: the last record of the first block is
// record 8, and the second block starts at record 9.
std::string short_block(std::string_view key)
{
    // Each block its own MATXS name, so that a checked run warns only of the last record.
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh" + std::string(key) + "\nskip\n";
}

deck_run run_in_fresh_folder(const std::string& binary, const deck_run_setup& setup)
{
    scratch_folder scratch;
    const auto work = scratch.path() + "/work";
    std::filesystem::create_directory(work);
    // Each temporary stream closes at the end of its own statement, so the older decks are written
    // out before the child starts.
    for (const auto& [name, content] : setup.before)
        std::ofstream(work + "/" + name, std::ios::binary) << content;
    deck_run run;
    const child_options options{.args = setup.args, .settings = setup.settings, .folder = work};
    run.outcome = run_child(binary, options, feed_bytes(setup.input));
    run.folder = read_folder(work);
    return run;
}

folder_contents clean_run_folder(const std::string& binary, const deck_run_setup& setup)
{
    deck_run run = run_in_fresh_folder(binary, setup);
    if (run.outcome.status != 0)
        throw std::runtime_error("the clean run failed: " + run.outcome.err);
    return run.folder;
}

namespace {

// The material list is read with this call, as it comes; a deck reads its file back only
// with pread.
constexpr std::string_view input_call = "read";

// The counts file of a counting run: a line "KIND COUNT" for each kind; none when the run
// made no call at all.
std::map<std::string, int> counts_in(const std::string& path)
{
    std::map<std::string, int> counts;
    std::ifstream file(path);
    std::string kind;
    int count = 0;
    // Reading stops at the end or at the first pair that does not parse, and a file that is not
    // there gives an empty map.
    while (file >> kind >> count)
        counts[kind] = count;
    return counts;
}

std::map<std::string, int> counted_run(const std::string& failing_binary, const std::string& input,
                                       const folder_contents& before)
{
    // The counts are read after run_in_fresh_folder has returned and its scratch folder has gone
    // out of scope, so they go to a folder held here.
    scratch_folder counts;
    const std::string path = counts.path() + "/counts";
    const deck_run run = run_in_fresh_folder(
        failing_binary, {.input = input, .before = before, .settings = {"NJDECK_COUNT_CALLS=" + path}});
    if (run.outcome.status != 0)
        throw std::runtime_error("the counting run failed: " + run.outcome.err);
    return counts_in(path);
}

}  // namespace

std::vector<int> deck_call_counts::of(const std::string& kind) const
{
    const auto found = per_deck.find(kind);
    return found == per_deck.end() ? std::vector<int>{} : found->second;
}

deck_call_counts count_deck_calls(const std::string& failing_binary,
                                  std::span<const std::string> blocks,
                                  const folder_contents& before)
{
    deck_call_counts counts;
    std::string input;
    std::map<std::string, int> earlier = counted_run(failing_binary, "EOF\n", before);
    // Copied before the loop, which overwrites earlier and adds zero entries to it.
    counts.outside_decks = earlier;
    for (const std::string& block : blocks) {
        input += block;
        const std::map<std::string, int> now = counted_run(failing_binary, input + "EOF\n", before);
        // Runs of none, one and two blocks that count 2, 7 and 12 calls give the decks 5 and 5. A
        // kind missing from earlier counts as 0. A place in the vector is a deck's number only if
        // every run with a block lists the kind.
        for (const auto& [kind, count] : now)
            counts.per_deck[kind].push_back(count - earlier[kind]);
        earlier = now;
    }
    return counts;
}

void expect_every_deck_call_swept(const deck_call_counts& counts,
                                  const std::vector<std::string>& swept)
{
    for (const auto& [kind, calls] : counts.per_deck) {
        if (kind == input_call)
            continue;
        // A kind listed with nothing but zeros counts as not called, so it must stay out of the
        // table.
        const bool called = calls_in_run(calls) != 0;
        const bool in_sweep = std::find(swept.begin(), swept.end(), kind) != swept.end();
        EXPECT_EQ(called, in_sweep) << kind << (called ? ": the decks call it, and the sweep "
                                                         "leaves it out"
                                                       : ": swept, and no deck calls it");
    }
    // The loop above sees only counted kinds; a misspelt name in the table shows up here.
    for (const std::string& kind : swept) {
        EXPECT_EQ(1U, counts.per_deck.count(kind)) << kind << ": not a kind of call counted";
        const auto outside = counts.outside_decks.find(kind);
        EXPECT_TRUE(outside == counts.outside_decks.end() || outside->second == 0)
            << kind << ": called outside the decks";
    }
}

// With calls {2, 0, 3}, call 2 leaves 0 and is deck 0's; call 3 leaves 1, passes the deck without
// calls and is deck 2's.
std::size_t deck_of_call(std::span<const int> calls_per_deck, int nth)
{
    for (std::size_t deck = 0; deck < calls_per_deck.size(); ++deck) {
        nth -= calls_per_deck[deck];
        if (nth <= 0)
            return deck;
    }
    return calls_per_deck.size();
}

// With calls {2, 0, 3}, call 4 is at place 1 of deck 2. Call 6, one past the end, gives 0 like a
// deck's first call, so only deck_of_call tells them apart.
int place_in_deck(std::span<const int> calls_per_deck, int nth)
{
    for (const int calls : calls_per_deck) {
        if (nth <= calls)
            return nth - 1;
        nth -= calls;
    }
    return nth - 1;
}

// An empty list gives 0, so a sweep from 1 to this total makes no run.
int calls_in_run(std::span<const int> calls_per_deck)
{
    return std::accumulate(calls_per_deck.begin(), calls_per_deck.end(), 0);
}

}  // namespace njdeck::test
