// Every call njdeck makes on a deck file fails in turn: for each kind of call and each N up
// to the number of such calls in a run, a test build fails the N-th one. Where the call's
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
#include <regex>
#include <string>
#include <vector>

namespace njdeck::test {
namespace {

constexpr std::size_t deck_count = 3;
const std::array<std::string, deck_count> deck_names{"101.nji", "102.nji", "103.nji"};

const std::string input = short_block("101") + short_block("102") + short_block("103") + "EOF\n";

// The second deck replaces a longer file.
const folder_contents before{{"102.nji", std::string(4000, 'x')}};

// What the failure of one call does: ends the run while deck `deck` is written, or makes
// the run write a replaced deck in place.
struct call_failure {
    std::size_t deck;
    bool ends_run = true;
};
constexpr call_failure written_in_place(std::size_t deck) { return {deck, false}; }

struct deck_call {
    const char* name;
    int error;
    const char* message;
    // Each deck is shorter than the output block. A new deck: its exclusive create, a lock,
    // one status query, one block write and one close; the first deck's folder is scanned
    // for strays first. The replaced deck: the exclusive create meets it, its entry is
    // queried and a second open (for reading and writing) follows, then the lock and the
    // status query; its entry is queried again, its unnamed file of its own opened, the old
    // file's attributes listed, the folder asked whether it gives new files an ACL (which
    // a failure takes for yes: the ACL is removed), its owner and mode set, the block written, the file linked under a fresh name, closed and renamed, and
    // the old one closed. A failed open for reading and writing is tried again for writing.
    std::vector<call_failure> calls;
};

const deck_call deck_calls[] = {
    {"open", EACCES, "permission denied",
     {{0}, {1}, written_in_place(1), written_in_place(1), {2}}},
    {"flock", EBADF, "bad file descriptor", {{0}, {1}, {2}}},
    {"write", ENOSPC, "no space left on device", {{0}, {1}, {2}}},
    {"fstat", EIO, "input/output error", {{0}, {1}, {2}}},
    {"fstatat", EIO, "input/output error", {{1}, {1}}},
    {"flistxattr", EIO, "input/output error", {written_in_place(1)}},
    {"getxattr", EIO, "input/output error", {written_in_place(1)}},
    {"fchown", EPERM, "operation not permitted", {written_in_place(1)}},
    {"fchmod", EPERM, "operation not permitted", {written_in_place(1)}},
    {"linkat", EIO, "input/output error", {written_in_place(1)}},
    {"rename", EIO, "input/output error", {{1}}},
    {"close", EDQUOT, "disk quota exceeded", {{0}, {1}, {1}, {2}}},
    {"readdir", EIO, "input/output error", {written_in_place(0)}},
};

void PrintTo(const deck_call& call, std::ostream* out) { *out << call.name; }

deck_run run_failing(std::string_view call, int nth, int error)
{
    return run_in_fresh_folder(NJDECK_FAILING_BINARY,
                               {.input = input,
                                .before = before,
                                .settings = {"NJDECK_FAIL_CALL=" + std::string(call),
                                             "NJDECK_FAIL_AT=" + std::to_string(nth),
                                             "NJDECK_FAIL_ERRNO=" + std::to_string(error)}});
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
    for (std::size_t i = 0; i < call.calls.size(); ++i) {
        const int nth = static_cast<int>(i) + 1;
        SCOPED_TRACE(std::string(call.name) + " call " + std::to_string(nth) + " fails");
        const auto run = run_failing(call.name, nth, call.error);
        EXPECT_EQ("", run.outcome.out);
        if (!call.calls[i].ends_run) {
            EXPECT_EQ(0, run.outcome.status) << run.outcome.err;
            EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from a clean run's";
            continue;
        }
        EXPECT_EQ(12, run.outcome.status);
        expect_diagnostic(call, call.calls[i].deck, run.outcome.err);
        expect_folder(call.calls[i].deck, run.folder);
    }
}

TEST_P(DeckCallFails, RunCompletesWhenTheFailingCallIsNeverReached)
{
    const auto& call = GetParam();
    const int calls = static_cast<int>(call.calls.size());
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
        const auto run = run_in_fresh_folder(
            NJDECK_FAILING_BINARY,
            {.input = input,
             .before = before,
             .settings = {"NJDECK_FAIL_CALL=rename", "NJDECK_FAIL_AT=1",
                          "NJDECK_FAIL_ERRNO=" + std::to_string(error)},
             .args = {"--check"}});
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
        const auto run = run_in_fresh_folder(
            NJDECK_FAILING_BINARY,
            {.input = input,
             .before = before,
             .settings = {"NJDECK_FAIL_CALL=open", "NJDECK_FAIL_AT=4",
                          "NJDECK_FAIL_ERRNO=" + std::to_string(error)},
             .args = {"--check"}});
        EXPECT_EQ(4, run.outcome.status);
        EXPECT_EQ(std::string::npos, run.outcome.err.find("written in place")) << run.outcome.err;
        EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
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
    }
}

}  // namespace
}  // namespace njdeck::test
