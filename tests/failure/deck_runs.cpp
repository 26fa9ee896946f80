// Runs of the failure tests in fresh folders.
#include "failure/deck_runs.h"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace njdeck::test {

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

std::size_t deck_of_call(std::span<const int> calls_per_deck, int nth)
{
    for (std::size_t deck = 0; deck < calls_per_deck.size(); ++deck) {
        nth -= calls_per_deck[deck];
        if (nth <= 0)
            return deck;
    }
    return calls_per_deck.size();
}

int calls_in_run(std::span<const int> calls_per_deck)
{
    return std::accumulate(calls_per_deck.begin(), calls_per_deck.end(), 0);
}

}  // namespace njdeck::test
