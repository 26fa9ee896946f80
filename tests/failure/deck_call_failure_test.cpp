// Every call njdeck makes on a deck file fails in turn: for each kind of call and each N up
// to the number of such calls in a run, a test build fails the N-th one. Each such run must
// end with diagnostic 22 naming the call and its error, exit status 12, the decks of the
// earlier blocks exactly as a clean run writes them, and no other file touched. A block
// write that comes up short, with a second attempt that stores the rest, is run the same way.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <regex>
#include <string>

namespace njdeck::test {
namespace {

constexpr std::size_t deck_count = 3;
const std::array<std::string, deck_count> deck_names{"101.nji", "102.nji", "103.nji"};

std::string block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\nskip\n";
}

const std::string input = block("101") + block("102") + block("103") + "EOF\n";

// The second deck replaces a longer file, so its close has to cut it.
const std::map<std::string, std::string> before{{"102.nji", std::string(4000, 'x')}};

struct deck_call {
    const char* name;
    int error;
    const char* message;
    // Each deck is shorter than the output block: one open, one lock, one block write, one
    // status query and one close per deck; where a file is replaced, the exclusive create
    // meets it and a second open follows, and the close cuts it.
    std::array<int, deck_count> calls_per_deck;
};

const deck_call deck_calls[] = {
    {"open", EACCES, "permission denied", {1, 2, 1}},
    {"flock", EBADF, "bad file descriptor", {1, 1, 1}},
    {"write", ENOSPC, "no space left on device", {1, 1, 1}},
    {"fstat", EIO, "input/output error", {1, 1, 1}},
    {"ftruncate", EPERM, "operation not permitted", {0, 1, 0}},
    {"close", EDQUOT, "disk quota exceeded", {1, 1, 1}},
};

void PrintTo(const deck_call& call, std::ostream* out) { *out << call.name; }

struct deck_run {
    child_outcome outcome;
    std::map<std::string, std::string> folder;
};

deck_run run_in_fresh_folder(const std::string& binary, const std::vector<std::string>& settings)
{
    scratch_folder scratch;
    const auto work = scratch.path() + "/work";
    std::filesystem::create_directory(work);
    for (const auto& [name, content] : before) {
        std::ofstream(work + "/" + name, std::ios::binary) << content;
    }
    deck_run run;
    run.outcome = run_child(binary, {.settings = settings, .folder = work}, feed_bytes(input));
    run.folder = read_folder(work);
    return run;
}

deck_run run_failing(std::string_view call, int nth, int error)
{
    return run_in_fresh_folder(NJDECK_FAILING_BINARY,
                               {"NJDECK_FAIL_CALL=" + std::string(call),
                                "NJDECK_FAIL_AT=" + std::to_string(nth),
                                "NJDECK_FAIL_ERRNO=" + std::to_string(error)});
}

const std::map<std::string, std::string>& clean_decks()
{
    static const auto decks = [] {
        auto run = run_in_fresh_folder(NJDECK_BINARY, {});
        EXPECT_EQ(0, run.outcome.status) << run.outcome.err;
        return run.folder;
    }();
    return decks;
}

// The block whose deck the nth call of this kind belongs to.
std::size_t failing_deck(const deck_call& call, int nth)
{
    for (std::size_t deck = 0; deck < deck_count; ++deck) {
        nth -= call.calls_per_deck[deck];
        if (nth <= 0) return deck;
    }
    return deck_count;
}

std::string message_line(const deck_call& call)
{
    return std::string("An I/O error was detected (system call=") + call.name +
           ", errno=" + std::to_string(call.error) + ", system message=\"" + call.message +
           "\", unit= 1).";
}

// The location line, then the line that names the deck of the failing call (issue 16).
void expect_location_and_deck_lines(const std::string& err, std::size_t deck)
{
    const auto end_of_message = err.find('\n');
    ASSERT_NE(std::string::npos, end_of_message) << err;
    const std::string key = deck_names[deck].substr(0, 3);
    const std::regex lines(" Error occurs at or near line [0-9]+ of njdeck\n"
                           " The deck is " + key + "\\.nji, of the block " + key +
                           " \\(from record " + std::to_string(8 * deck + 1) + "\\)\\.\n");
    EXPECT_TRUE(std::regex_match(err.substr(end_of_message + 1), lines)) << err;
}

void expect_diagnostic(const deck_call& call, std::size_t deck, const std::string& err)
{
    EXPECT_EQ(message_line(call), err.substr(0, err.find('\n')));
    expect_location_and_deck_lines(err, deck);
}

// Earlier decks as a clean run leaves them, later ones as they were before the run; the
// failing deck may hold anything, since it was being written.
void expect_folder(std::size_t failed, const std::map<std::string, std::string>& got)
{
    std::map<std::string, std::string> want;
    for (std::size_t deck = 0; deck < deck_count; ++deck) {
        const auto& name = deck_names[deck];
        if (deck < failed) want[name] = clean_decks().at(name);
        if (deck > failed && before.count(name) != 0) want[name] = before.at(name);
    }
    auto kept = got;
    kept.erase(deck_names[failed]);
    for (const auto& [name, content] : want) {
        const auto found = kept.find(name);
        if (found == kept.end())
            ADD_FAILURE() << "missing: " << name;
        else
            EXPECT_TRUE(found->second == content) << name << " differs";
    }
    for (const auto& [name, content] : kept)
        EXPECT_EQ(1U, want.count(name)) << "written, and should not be: " << name;
}

class DeckCallFails : public ::testing::TestWithParam<deck_call> {};

TEST_P(DeckCallFails, EachCallInTurnEndsTheRunAndKeepsEarlierDecks)
{
    const auto& call = GetParam();
    const int calls = std::accumulate(call.calls_per_deck.begin(), call.calls_per_deck.end(), 0);
    for (int nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(std::string(call.name) + " call " + std::to_string(nth) + " fails");
        const auto run = run_failing(call.name, nth, call.error);
        EXPECT_EQ(12, run.outcome.status);
        EXPECT_EQ("", run.outcome.out);
        expect_diagnostic(call, failing_deck(call, nth), run.outcome.err);
        expect_folder(failing_deck(call, nth), run.folder);
    }
}

TEST_P(DeckCallFails, RunCompletesWhenTheFailingCallIsNeverReached)
{
    const auto& call = GetParam();
    const int calls = std::accumulate(call.calls_per_deck.begin(), call.calls_per_deck.end(), 0);
    const auto run = run_failing(call.name, calls + 1, call.error);
    EXPECT_EQ(0, run.outcome.status) << run.outcome.err;
    EXPECT_EQ("", run.outcome.err);
    EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
}

INSTANTIATE_TEST_SUITE_P(Calls, DeckCallFails, ::testing::ValuesIn(deck_calls),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system that cannot lock reports so from the lock call; its decks are written
// unlocked, exactly as elsewhere.
TEST(LockNotSupported, DecksAreWrittenWithoutTheLock)
{
    for (const int error : {EINVAL, ENOLCK, EOPNOTSUPP}) {
        for (int nth = 1; nth <= static_cast<int>(deck_count); ++nth) {
            SCOPED_TRACE("flock " + std::to_string(nth) + " fails with errno " +
                         std::to_string(error));
            const auto run = run_failing("flock", nth, error);
            EXPECT_EQ(0, run.outcome.status);
            EXPECT_EQ("", run.outcome.err);
            EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
        }
    }
}

// Another process may open a deck file between this run's create and its lock, and write a
// longer deck; the close still cuts the file to this run's deck.
TEST(OtherWriterBeforeTheLock, DeckIsCutToThisRunsDeck)
{
    for (int nth = 1; nth <= static_cast<int>(deck_count); ++nth) {
        SCOPED_TRACE("another writer fills deck " + std::to_string(nth) + " before its lock");
        const auto run = run_failing("other-writer", nth, 0);
        EXPECT_EQ(0, run.outcome.status);
        EXPECT_EQ("", run.outcome.err);
        EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
    }
}

// A write that stores only part of the block gets one more attempt for the rest, and the
// run ends with diagnostic 22 for "write" even when that attempt stores it all.
TEST(ShortWrite, EndsTheRunEvenWhenTheSecondAttemptSucceeds)
{
    const std::regex message("An I/O error was detected \\(system call=write, errno=[0-9]+"
                             "(, system message=\"[^\"]*\")?, unit= 1\\)\\.");
    for (std::size_t deck = 0; deck < deck_count; ++deck) {
        const int nth = static_cast<int>(deck) + 1;
        SCOPED_TRACE("write " + std::to_string(nth) + " comes up short");
        const auto run = run_failing("short-write", nth, 0);
        ASSERT_EQ(12, run.outcome.status) << run.outcome.err;
        EXPECT_TRUE(std::regex_match(run.outcome.err.substr(0, run.outcome.err.find('\n')),
                                     message))
            << run.outcome.err;
        expect_location_and_deck_lines(run.outcome.err, deck);
        expect_folder(deck, run.folder);
        const auto& name = deck_names[deck];
        EXPECT_TRUE(run.folder.at(name).starts_with(clean_decks().at(name)))
            << "the second attempt stores the rest of the block";
    }
}

}  // namespace
}  // namespace njdeck::test
