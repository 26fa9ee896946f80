// Every call njdeck makes on a deck file fails in turn: for each kind of call and each N up
// to the number of such calls in a run (as a counting run of the same input finds them), a
// test build fails the N-th one. Where the call's
// failure is a failure of the run, the run must end with diagnostic 22 naming the call and
// its error, exit status 12, the decks of the earlier blocks exactly as a clean run writes
// them, the failing block's name holding its old deck whole (or nothing, for a new name),
// and no other file touched or left behind. Where the call only decides how a replaced deck
// is written (the file of its own beside it cannot be made as the old one is), the run
// writes that deck in place and ends as a clean run does. A block write that comes up
// short, with a second attempt that stores the rest, is run the same way.
#include "failure/deck_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace njdeck::test {
namespace {

constexpr std::size_t deck_count = 3;
const std::array<std::string, deck_count> deck_names{"101.nji", "102.nji", "103.nji"};

const std::array<std::string, deck_count> blocks{short_block("101"), short_block("102"),
                                                 short_block("103")};
const std::string input = blocks[0] + blocks[1] + blocks[2] + "EOF\n";

// The second deck replaces a longer file.
const folder_contents before{{"102.nji", std::string(4000, 'x')}};

// Which failures of a kind of call end the run; the others only decide how a replaced deck
// is written (in place), and the run ends as a clean run does.
enum class ends : std::uint8_t {
    every_call,
    none,
    // The first such call of each deck, which opens its name; a replaced deck's later ones
    // (the open for reading and writing, which falls back to writing only, and the file of
    // its own, which falls back to the deck in place) do not.
    first_of_each_deck,
};

// Each kind is swept over every call of its kind that a counting run of the failing build
// finds in the same input.
struct deck_call {
    const char* name;
    int error;
    const char* message;
    ends ending;
};

const deck_call deck_calls[] = {
    {"open", EACCES, "permission denied", ends::first_of_each_deck},
    {"flock", EBADF, "bad file descriptor", ends::every_call},
    {"write", ENOSPC, "no space left on device", ends::every_call},
    {"fstat", EIO, "input/output error", ends::every_call},
    {"fstatat", EIO, "input/output error", ends::every_call},
    {"flistxattr", EIO, "input/output error", ends::none},
    {"getxattr", EIO, "input/output error", ends::none},
    {"fchown", EPERM, "operation not permitted", ends::none},
    {"fchmod", EPERM, "operation not permitted", ends::none},
    {"linkat", EIO, "input/output error", ends::none},
    {"rename", EIO, "input/output error", ends::every_call},
    {"close", EDQUOT, "disk quota exceeded", ends::every_call},
    {"readdir", EIO, "input/output error", ends::none},
};

const deck_call_counts& counted_calls()
{
    static const deck_call_counts counts =
        count_deck_calls(NJDECK_FAILING_BINARY, blocks, before);
    return counts;
}

std::vector<int> calls_per_deck(const std::string& kind) { return counted_calls().of(kind); }

bool ends_run(const deck_call& call, std::span<const int> calls, int nth)
{
    switch (call.ending) {
    case ends::every_call:
        return true;
    case ends::none:
        return false;
    case ends::first_of_each_deck:
        return place_in_deck(calls, nth) == 0;
    }
    return true;
}

void PrintTo(const deck_call& call, std::ostream* out) { *out << call.name; }

deck_run run_failing(std::string_view call, int nth, int error,
                     std::vector<std::string> args = {})
{
    return run_in_fresh_folder(NJDECK_FAILING_BINARY,
                               {.input = input,
                                .before = before,
                                .settings = {"NJDECK_FAIL_CALL=" + std::string(call),
                                             "NJDECK_FAIL_AT=" + std::to_string(nth),
                                             "NJDECK_FAIL_ERRNO=" + std::to_string(error)},
                                .args = std::move(args)});
}

const folder_contents& clean_decks()
{
    static const auto decks = clean_run_folder(NJDECK_BINARY, {.input = input, .before = before});
    return decks;
}

std::string message_line(const deck_call& call)
{
    return std::string("An I/O error was detected (system call=") + call.name +
           ", errno=" + std::to_string(call.error) + ", system message=\"" + call.message +
           "\", unit= 1).";
}

// The location line, then the line that names the deck of the failing call.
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
// failing deck either as it was before (absent, for a new name) or whole as a clean run
// writes it.
void expect_folder(std::size_t failed, const folder_contents& got)
{
    folder_contents want;
    for (std::size_t deck = 0; deck < deck_count; ++deck) {
        const auto& name = deck_names[deck];
        if (deck < failed) want[name] = clean_decks().at(name);
        if (deck > failed && before.count(name) != 0) want[name] = before.at(name);
    }
    auto kept = got;
    const auto& name = deck_names[failed];
    if (const auto found = kept.find(name); found != kept.end()) {
        const bool old = before.count(name) != 0 && found->second == before.at(name);
        EXPECT_TRUE(old || found->second == clean_decks().at(name))
            << name << " is neither its old deck nor its new deck whole";
        kept.erase(found);
    } else {
        EXPECT_EQ(0U, before.count(name)) << name << ", a replaced deck, is gone";
    }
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

TEST_P(DeckCallFails, EachCallInTurnEndsTheRunAndKeepsEveryDeckWhole)
{
    const auto& call = GetParam();
    const std::vector<int> calls = calls_per_deck(call.name);
    for (int nth = 1; nth <= calls_in_run(calls); ++nth) {
        SCOPED_TRACE(std::string(call.name) + " call " + std::to_string(nth) + " fails");
        const auto run = run_failing(call.name, nth, call.error);
        EXPECT_EQ("", run.outcome.out);
        if (!ends_run(call, calls, nth)) {
            EXPECT_EQ(0, run.outcome.status) << run.outcome.err;
            EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from a clean run's";
            continue;
        }
        const std::size_t deck = deck_of_call(calls, nth);
        EXPECT_EQ(12, run.outcome.status);
        expect_diagnostic(call, deck, run.outcome.err);
        expect_folder(deck, run.folder);
    }
}

TEST_P(DeckCallFails, RunCompletesWhenTheFailingCallIsNeverReached)
{
    const auto& call = GetParam();
    const auto run = run_failing(call.name, calls_in_run(calls_per_deck(call.name)) + 1, call.error);
    EXPECT_EQ(0, run.outcome.status) << run.outcome.err;
    EXPECT_EQ("", run.outcome.err);
    EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
}

INSTANTIATE_TEST_SUITE_P(Calls, DeckCallFails, ::testing::ValuesIn(deck_calls),
                         [](const auto& info) { return std::string(info.param.name); });

// Every kind of call a deck makes is swept, and only those.
TEST(DeckCallFails, EveryKindOfDeckCallIsSwept)
{
    std::vector<std::string> swept;
    for (const deck_call& call : deck_calls)
        swept.emplace_back(call.name);
    expect_every_deck_call_swept(counted_calls(), swept);
}

// A file system that cannot lock reports so from the lock call; its decks are written
// unlocked, exactly as elsewhere.
TEST(LockNotSupported, DecksAreWrittenWithoutTheLock)
{
    for (const int error : {EINVAL, ENOLCK, EOPNOTSUPP}) {
        for (int nth = 1; nth <= calls_in_run(calls_per_deck("flock")); ++nth) {
            SCOPED_TRACE("flock " + std::to_string(nth) + " fails with errno " +
                         std::to_string(error));
            const auto run = run_failing("flock", nth, error);
            EXPECT_EQ(0, run.outcome.status);
            EXPECT_EQ("", run.outcome.err);
            EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
        }
    }
}

// A rename that cannot work over the name (a mount point, another file system, a folder
// that forbids it) writes the replaced deck in place; --check says why.
TEST(RenameUnworkable, TheDeckIsWrittenInPlace)
{
    const std::string warning = "The deck 102.nji is written in place, not replaced in one "
                                "step, because ";
    for (const auto& [error, reason] :
         {std::pair{EBUSY, "it is a mount point"},
          std::pair{EXDEV, "a new file cannot be moved into its place"},
          std::pair{EPERM, "a new file cannot be moved into its place"}}) {
        SCOPED_TRACE("rename fails with errno " + std::to_string(error));
        const auto run = run_failing("rename", 1, error, {"--check"});
        EXPECT_EQ(4, run.outcome.status);
        EXPECT_NE(std::string::npos, run.outcome.err.find(warning + reason + "; a run that ends "
                                                          "while it writes leaves part of a deck "
                                                          "(record=9, unit= 5)."))
            << run.outcome.err;
        EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
    }
}

// A file system without unnamed files gets a file of its own under a fresh name at once,
// which takes the deck's name as well; nothing is left beside it.
TEST(UnnamedFilesUnsupported, TheFileOfItsOwnIsNamedFromTheStart)
{
    for (const int error : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE("the unnamed file's open fails with errno " + std::to_string(error));
        const auto run = run_failing("open", 4, error, {"--check"});
        EXPECT_EQ(4, run.outcome.status);
        EXPECT_EQ(std::string::npos, run.outcome.err.find("written in place")) << run.outcome.err;
        EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
    }
}

// Another process may open a deck file between this run's create and its lock, and write a
// longer deck; the close still cuts the file to this run's deck.
TEST(OtherWriterBeforeTheLock, DeckIsCutToThisRunsDeck)
{
    // Every lock call is where another writer may have been.
    for (int nth = 1; nth <= calls_in_run(calls_per_deck("flock")); ++nth) {
        SCOPED_TRACE("another writer fills the file before lock call " + std::to_string(nth));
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
    const std::vector<int> writes = calls_per_deck("write");
    for (int nth = 1; nth <= calls_in_run(writes); ++nth) {
        const std::size_t deck = deck_of_call(writes, nth);
        SCOPED_TRACE("write " + std::to_string(nth) + " comes up short");
        const auto run = run_failing("short-write", nth, 0);
        ASSERT_EQ(12, run.outcome.status) << run.outcome.err;
        EXPECT_TRUE(std::regex_match(run.outcome.err.substr(0, run.outcome.err.find('\n')),
                                     message))
            << run.outcome.err;
        expect_location_and_deck_lines(run.outcome.err, deck);
        expect_folder(deck, run.folder);
    }
}

}  // namespace
}  // namespace njdeck::test
