// A stop signal arriving just before each call njdeck makes on a deck file in turn: for each
// kind of call, each N up to the number of such calls in a run (as a counting run of the same
// input finds them) and each stop signal, a test build sends the signal to itself just before
// the N-th call. Every such run must leave each deck as one whole version (the older file as
// it was, or this run's deck as a clean run writes it), write the stop line and die by that
// signal. Beside the sweep: two signals, of which the first ends the run; a signal during a
// diagnostic; and checked runs, whose tally comes after the stop line.
#include "failure/deck_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace njdeck::test {
namespace {

constexpr std::size_t deck_count = 4;
const std::array<std::string, deck_count> deck_names{"101.nji", "102.nji", "103.nji", "104.nji"};

// The second deck replaces a longer file, the third a shorter one.
const folder_contents before{{"102.nji", std::string(4000, 'x')},
                             {"103.nji", "an older, shorter deck\r\n"}};

const std::array<std::string, deck_count> blocks{short_block("101"), short_block("102"),
                                                 short_block("103"), short_block("104")};
const std::string input = blocks[0] + blocks[1] + blocks[2] + blocks[3] + "EOF\n";

// The kinds of call the decks make, each swept over every call of its kind that a counting
// run of the failing build finds.
const std::vector<std::string> deck_call_kinds{
    "open",   "flock",  "write",  "fstat",      "fstatat",  "fchown",  "fchmod",
    "rename", "close",  "linkat", "flistxattr", "getxattr", "readdir",
};

const deck_call_counts& counted_calls()
{
    static const deck_call_counts counts =
        count_deck_calls(NJDECK_FAILING_BINARY, blocks, before);
    return counts;
}

std::vector<int> calls_per_deck(const std::string& kind) { return counted_calls().of(kind); }

struct stop_signal {
    int number;
    const char* name;     // as the stop line names it
    const char* setting;  // as the countdown takes it
};

const stop_signal sigint{SIGINT, "SIGINT", "INT"};
const stop_signal sigterm{SIGTERM, "SIGTERM", "TERM"};
const stop_signal sighup{SIGHUP, "SIGHUP", "HUP"};

// A signal sent just before the nth call of a kind (stderr: a line to standard error).
struct signal_point {
    std::string call;
    int nth;
    stop_signal sig;
};

std::string stop_line(const stop_signal& sig)
{
    return "The run was stopped by signal " + std::string(sig.name) +
           "; every deck written so far is complete.\n";
}

std::vector<std::string> signal_settings(const signal_point& first,
                                         const std::optional<signal_point>& second)
{
    std::vector<std::string> settings{"NJDECK_SIGNAL_CALL=" + first.call,
                                      "NJDECK_SIGNAL_AT=" + std::to_string(first.nth),
                                      "NJDECK_SIGNAL=" + std::string(first.sig.setting)};
    if (second) {
        settings.push_back("NJDECK_SECOND_SIGNAL_CALL=" + second->call);
        settings.push_back("NJDECK_SECOND_SIGNAL_AT=" + std::to_string(second->nth));
        settings.push_back("NJDECK_SECOND_SIGNAL=" + std::string(second->sig.setting));
    }
    return settings;
}

deck_run run_signalled(const signal_point& first, const std::optional<signal_point>& second = {},
                       const std::vector<std::string>& args = {})
{
    return run_in_fresh_folder(NJDECK_FAILING_BINARY, {.input = input,
                                                       .before = before,
                                                       .settings = signal_settings(first, second),
                                                       .args = args});
}

const folder_contents& clean_decks()
{
    static const auto decks = clean_run_folder(NJDECK_BINARY, {.input = input, .before = before});
    return decks;
}

// The deck as it was before the run: the older file, or none.
bool as_before(const folder_contents& got, const std::string& name)
{
    const auto older = before.find(name);
    if (older == before.end())
        return got.count(name) == 0;
    const auto found = got.find(name);
    return found != got.end() && found->second == older->second;
}

// The deck as a clean run writes it.
bool as_clean(const folder_contents& got, const std::string& name)
{
    const auto found = got.find(name);
    return found != got.end() && found->second == clean_decks().at(name);
}

// Decks before the one being written when the signal came as a clean run leaves them, those
// after it as they were before the run; that one either of the two, whole.
void expect_whole_decks(std::size_t stopped, const folder_contents& got)
{
    for (std::size_t deck = 0; deck < deck_count; ++deck) {
        const auto& name = deck_names[deck];
        if (deck < stopped)
            EXPECT_TRUE(as_clean(got, name)) << name << " is not this run's whole deck";
        else if (deck > stopped)
            EXPECT_TRUE(as_before(got, name)) << name << " is not as it was before the run";
        else
            EXPECT_TRUE(as_clean(got, name) || as_before(got, name))
                << name << " is neither version whole";
    }
    for (const auto& [name, content] : got)
        EXPECT_EQ(1U, clean_decks().count(name)) << "written, and should not be: " << name;
}

void expect_death_by(const stop_signal& sig, const child_outcome& outcome)
{
    EXPECT_EQ(sig.number, outcome.signal) << "exit status " << outcome.status;
    EXPECT_EQ("", outcome.out);
}

// The warning each block of the input gives in a checked run: its last record is not blank.
std::string last_record_warning(std::size_t block)
{
    return "The block's last record is not blank and is skipped: 'skip' (record=" +
           std::to_string(8 * (block + 1)) + ", unit= 5).\n";
}

// What a checked run stopped while it wrote deck `stopped` writes: the warnings of the
// blocks read so far, the stop line, then the tally. The tally counts the decks finished
// before that one, and that one too where the hold let it be finished.
std::string counted(std::size_t n, const std::string& noun, const std::string& after = "")
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s") + after;
}

std::string checked_stop_lines(std::size_t stopped, bool finished, const stop_signal& sig)
{
    std::string lines;
    for (std::size_t block = 0; block <= stopped; ++block)
        lines += last_record_warning(block);
    const std::size_t blocks = stopped + 1;
    return lines + stop_line(sig) + "Checked " + counted(blocks, "material block") + ": " +
           counted(stopped + (finished ? 1 : 0), "deck", " written") + ", " +
           counted(blocks, "warning") + ".\n";
}

// Every kind of call a deck makes is swept, and only those.
TEST(StopSignalAtDeckCall, EveryKindOfDeckCallIsSwept)
{
    expect_every_deck_call_swept(counted_calls(), deck_call_kinds);
}

class StopSignalAtDeckCall : public ::testing::TestWithParam<std::string> {};

TEST_P(StopSignalAtDeckCall, EveryDeckIsOneWholeVersionAndTheRunDiesByTheSignal)
{
    const std::string& call = GetParam();
    const std::vector<int> calls = calls_per_deck(call);
    for (const stop_signal& sig : {sigint, sigterm, sighup}) {
        for (int nth = 1; nth <= calls_in_run(calls); ++nth) {
            SCOPED_TRACE(std::string(sig.name) + " before " + call + " call " + std::to_string(nth));
            const auto run = run_signalled({call, nth, sig});
            expect_death_by(sig, run.outcome);
            EXPECT_EQ(stop_line(sig), run.outcome.err);
            expect_whole_decks(deck_of_call(calls, nth), run.folder);
        }
    }
}

// The counts of the sweep are those of the run: one call more is never made.
TEST_P(StopSignalAtDeckCall, RunCompletesWhenTheCallIsNeverReached)
{
    const std::string& call = GetParam();
    const auto run = run_signalled({call, calls_in_run(calls_per_deck(call)) + 1, sigterm});
    EXPECT_EQ(0, run.outcome.status) << "signal " << run.outcome.signal;
    EXPECT_EQ("", run.outcome.err);
    EXPECT_TRUE(run.folder == clean_decks()) << "decks differ from those of njdeck itself";
}

TEST_P(StopSignalAtDeckCall, CheckedRunWritesTheStopLineThenTheTallyLast)
{
    const std::string& call = GetParam();
    const std::vector<int> calls = calls_per_deck(call);
    for (int nth = 1; nth <= calls_in_run(calls); ++nth) {
        SCOPED_TRACE("SIGTERM before " + call + " call " + std::to_string(nth));
        const auto run = run_signalled({call, nth, sigterm}, {}, {"--check"});
        const std::size_t stopped = deck_of_call(calls, nth);
        expect_death_by(sigterm, run.outcome);
        const bool finished = as_clean(run.folder, deck_names[stopped]);
        EXPECT_EQ(checked_stop_lines(stopped, finished, sigterm), run.outcome.err);
        expect_whole_decks(stopped, run.folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, StopSignalAtDeckCall, ::testing::ValuesIn(deck_call_kinds),
                         [](const auto& info) { return info.param; });

struct two_signals {
    const char* name;
    signal_point first;
    signal_point second;
    std::vector<std::string> args;
    std::size_t stopped;  // the deck being written when the first came
};

void PrintTo(const two_signals& signals, std::ostream* out) { *out << signals.name; }

// The second signal comes while the first is held, or while the first's lines are written
// (on standard error: a checked run's first line is block 1's warning, then the stop line,
// then the tally). A second signal while a line of the stop is written ends the run at once
// by the first, without that line or any after it.
const two_signals two_signal_cases[] = {
    {"BothHeldInANewDeck", {"write", 1, sigterm}, {"close", 1, sigint}, {}, 0},
    {"BothHeldInANewDeckTheOtherWay", {"write", 1, sigint}, {"close", 1, sigterm}, {}, 0},
    {"BothHeldInAReplacedDeck", {"write", 2, sighup}, {"rename", 1, sigterm}, {}, 1},
    {"FromANewDecksLockToItsClose", {"flock", 4, sigint}, {"close", 6, sighup}, {}, 3},
    {"TheSecondWhileTheStopLineIsWritten", {"write", 1, sigterm}, {"stderr", 1, sigint},
     {}, 0},
    {"CheckedTheSecondWhileTheStopLineIsWritten", {"write", 1, sigterm},
     {"stderr", 2, sigint}, {"--check"}, 0},
    {"CheckedTheSecondWhileTheTallyIsWritten", {"write", 1, sigint},
     {"stderr", 3, sigterm}, {"--check"}, 0},
};

class TwoStopSignals : public ::testing::TestWithParam<two_signals> {};

// The first n lines of text.
std::string first_lines(const std::string& text, std::size_t n)
{
    std::size_t end = 0;
    for (std::size_t line = 0; line < n && end < text.size(); ++line)
        end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

TEST_P(TwoStopSignals, TheFirstEndsTheRunWithAtMostOneStopLine)
{
    const auto& signals = GetParam();
    const auto run = run_signalled(signals.first, signals.second, signals.args);
    expect_death_by(signals.first.sig, run.outcome);
    const std::string all = signals.args.empty()
                                ? stop_line(signals.first.sig)
                                : checked_stop_lines(signals.stopped, true, signals.first.sig);
    const bool cuts_a_line = signals.second.call == "stderr";
    EXPECT_EQ(cuts_a_line ? first_lines(all, static_cast<std::size_t>(signals.second.nth) - 1)
                          : all,
              run.outcome.err);
    expect_whole_decks(signals.stopped, run.folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoStopSignals, ::testing::ValuesIn(two_signal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

bool is_location_line(const std::string& line)
{
    return std::regex_match(line, std::regex(" Error occurs at or near line [0-9]+ of njdeck"));
}

// While a deck is written the signal is held; a call of the deck that then fails ends the
// run with its diagnostic, whole, and its status. The held signal goes with the process.
TEST(StopSignalDuringADiagnostic, HeldInADeckTheDiagnosticEndsTheRunWithItsStatus)
{
    struct failing_call {
        const char* name;
        int nth;
        int error;
        const char* message;
        const char* deck_line;
    };
    for (const failing_call call :
         {failing_call{"write", 1, ENOSPC, "no space left on device",
                       " The deck is 101.nji, of the block 101 (from record 1)."},
          failing_call{"close", 2, EDQUOT, "disk quota exceeded",
                       " The deck is 102.nji, of the block 102 (from record 9)."}}) {
        SCOPED_TRACE(std::string("SIGTERM before ") + call.name + " call " +
                     std::to_string(call.nth) + ", which fails");
        auto settings = signal_settings({call.name, call.nth, sigterm}, {});
        settings.push_back("NJDECK_FAIL_CALL=" + std::string(call.name));
        settings.push_back("NJDECK_FAIL_AT=" + std::to_string(call.nth));
        settings.push_back("NJDECK_FAIL_ERRNO=" + std::to_string(call.error));
        const auto run = run_in_fresh_folder(
            NJDECK_FAILING_BINARY, {.input = input, .before = before, .settings = settings});
        EXPECT_EQ(12, run.outcome.status) << "signal " << run.outcome.signal;
        const auto lines = lines_of(run.outcome.err);
        ASSERT_EQ(3U, lines.size()) << run.outcome.err;
        EXPECT_EQ("An I/O error was detected (system call=" + std::string(call.name) +
                      ", errno=" + std::to_string(call.error) + ", system message=\"" +
                      call.message + "\", unit= 1).",
                  lines[0]);
        EXPECT_TRUE(is_location_line(lines[1])) << lines[1];
        EXPECT_EQ(call.deck_line, lines[2]);
    }
}

// Outside a deck nothing holds a stop: a signal that comes while a diagnostic of the input
// is written ends the run at once, after the lines already written, each of them whole.
TEST(StopSignalDuringADiagnostic, OutsideADeckTheStopEndsTheRunAtOnce)
{
    const std::string invalid_number = "101\n1-H-1\nabc 100\n";
    const std::string message = "An invalid value was detected in a READ statement (record=3, "
                                "unit= 5).\n";
    const auto plain = run_in_fresh_folder(NJDECK_FAILING_BINARY, {.input = invalid_number});
    ASSERT_EQ(8, plain.outcome.status) << plain.outcome.err;
    ASSERT_EQ(3U, lines_of(plain.outcome.err).size()) << plain.outcome.err;

    for (const auto& [nth, written_before] : {std::pair{1, std::string()}, std::pair{2, message}}) {
        SCOPED_TRACE("SIGTERM before line " + std::to_string(nth) + " of the diagnostic");
        const auto run = run_in_fresh_folder(
            NJDECK_FAILING_BINARY,
            {.input = invalid_number, .settings = signal_settings({"stderr", nth, sigterm}, {})});
        expect_death_by(sigterm, run.outcome);
        EXPECT_EQ(written_before + stop_line(sigterm), run.outcome.err);
        EXPECT_TRUE(run.folder.empty());
    }
}

// A new deck that another process opened and locked between this run's create and its lock
// is that process's to write: while this run waits for the lock, a stop ends it at once.
// Mutation caught: stops held while a new deck's lock is waited for (the run then waits the
// other process's five seconds out and the bounded wait fails).
TEST(StopSignalWhileWaiting, ForAnotherProcesssLockOnANewDeckEndsTheRunAtOnce)
{
    scratch_folder scratch;
    pipe_ends input;
    child_options options;
    options.folder = scratch.path();
    options.input = input.read;
    options.settings = {"NJDECK_FAIL_CALL=other-locker", "NJDECK_FAIL_AT=1"};
    child_process run(NJDECK_FAILING_BINARY, options);
    input.close_read();
    const std::string block = short_block("101") + "EOF\n";
    write_fully(input.write, block.data(), block.size());
    input.close_write();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(run.pid(), SIGTERM);
    const child_outcome ended =
        run.wait("its end by SIGTERM while it waits for the lock", std::chrono::seconds(2));
    expect_death_by(sigterm, ended);
    EXPECT_EQ(stop_line(sigterm), ended.err);
}

}  // namespace
}  // namespace njdeck::test
