// Whole runs of njdeck against their surroundings. Whatever happens around a run, each deck on
// disk is one complete deck of one run, and the caller learns how the run ended:
// - two runs writing the same names at once, new or existing decks, both succeed, never mix
//   their decks and leave no file of their own behind;
// - a stop signal (SIGINT, SIGTERM, SIGHUP) waits for the deck being written, then the run
//   says so on standard error and dies by that signal; while the run waits on its input or on
//   a FIFO's reader it stops at once; one that was ignored at start stays ignored;
// - a standard error whose reader is gone loses the messages, not the exit status;
// - a non-blocking standard input whose data comes late is waited for;
// - a terminal as standard input is told that the blocks are read from it, unless a FILE is
//   read; a FILE that is a FIFO with no writer yet is waited for, and a stop signal ends the
//   wait.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace njdeck::test {
namespace {

using namespace std::chrono_literals;

// A stopped run ends within moments; a run still going after this has missed its stop.
constexpr auto stop_bound = 10s;

// Every deck's content is the same whatever its key, so one reference deck stands for all.
std::string long_block(std::string_view key)
{
    return std::string(key) +
           "\n94-Pu-239x\n9437 9400\nENDF/B-VI8\n10\n1e10 1e5 3e4 1e4 3e3 1e3 300 100 10 1\n"
           "pu239abcdef\nskip\n";
}

std::string short_block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\nskip\n";
}

std::string stop_line(std::string_view name)
{
    return "The run was stopped by signal " + std::string(name) +
           "; every deck written so far is complete.\n";
}

// njdeck in folder reading input; what else the child takes on is set by the caller.
child_options njdeck_in(const std::string& folder, int input)
{
    child_options options;
    options.folder = folder;
    options.input = input;
    return options;
}

// Standard error a pipe whose reader is gone, as when the caller reading it has died.
bool broken_standard_error()
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    close(fds[0]);
    return dup2(fds[1], STDERR_FILENO) == STDERR_FILENO;
}

// Waits until the file holds exactly content: the run is then past that deck. Gives up
// after a minute, which fails the test that waits.
bool wait_until_holds(const std::string& path, const std::string& content)
{
    for (int i = 0; i < 60000; ++i) {
        if (read_file(path) == content) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Waits until the file exists, for at most a minute.
bool wait_until_exists(const std::string& path)
{
    for (int i = 0; i < 60000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The deck of each kind of block, as a run on its own writes it.
struct reference_decks {
    std::string long_deck;
    std::string short_deck;
};

const reference_decks& references()
{
    static const reference_decks decks = [] {
        scratch_folder scratch;
        child_options options;
        options.folder = scratch.path();
        const auto outcome = run_child(NJDECK_BINARY, options,
                                       feed_bytes(long_block("1") + short_block("2") + "EOF\n"));
        if (outcome.status != 0) throw std::runtime_error("reference run failed: " + outcome.err);
        return reference_decks{read_file(scratch.path() + "/1.nji"),
                               read_file(scratch.path() + "/2.nji")};
    }();
    return decks;
}

class RunLifecycle : public ::testing::Test {
protected:
    // Feeding a child that has died must fail with EPIPE, not end the test.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// Both runs wait on their empty input pipes, then get their inputs a piece at a time, turn
// about, so that they keep close to each other and meet on name after name.
void feed_side_by_side(int first, const std::string& first_input, int second,
                       const std::string& second_input)
{
    constexpr std::size_t piece = 4096;
    for (const int fd : {first, second}) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    for (std::size_t at = 0; at < std::max(first_input.size(), second_input.size()); at += piece) {
        if (at < first_input.size())
            write_fully(first, first_input.data() + at, std::min(piece, first_input.size() - at));
        if (at < second_input.size())
            write_fully(second, second_input.data() + at,
                        std::min(piece, second_input.size() - at));
    }
}

TEST_F(RunLifecycle, TwoRunsOnTheSameNamesEachLeaveOnlyWholeDecks)
{
    constexpr int names = 2000;
    scratch_folder scratch;
    std::string long_input, short_input;
    for (int key = 1; key <= names; ++key) {
        long_input += long_block(std::to_string(key));
        short_input += short_block(std::to_string(key));
    }
    long_input += "EOF\n";
    short_input += "EOF\n";
    const auto& want = references();
    ASSERT_GT(want.long_deck.size(), want.short_deck.size());

    for (int trial = 1; trial <= 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string folder = scratch.path() + "/decks" + std::to_string(trial);
        std::filesystem::create_directory(folder);
        // Even trials run over older decks, which both runs replace.
        if (trial % 2 == 0)
            for (int key = 1; key <= names; ++key)
                write_file(folder + "/" + std::to_string(key) + ".nji", "an older deck\r\n");
        pipe_ends long_in, short_in;
        child_process first(NJDECK_BINARY, njdeck_in(folder, long_in.read));
        child_process second(NJDECK_BINARY, njdeck_in(folder, short_in.read));
        long_in.close_read();
        short_in.close_read();
        feed_side_by_side(long_in.write, long_input, short_in.write, short_input);
        long_in.close_write();
        short_in.close_write();
        for (child_process* run : {&first, &second}) {
            const child_outcome ended = run->wait("the end of its input");
            EXPECT_EQ(0, ended.status);
            EXPECT_EQ("", ended.err);
        }

        const auto decks = read_folder(folder);
        EXPECT_EQ(static_cast<std::size_t>(names), decks.size());
        int mixed = 0;
        for (const auto& [name, content] : decks)
            if (content != want.long_deck && content != want.short_deck) ++mixed;
        EXPECT_EQ(0, mixed) << "decks that are neither run's whole deck";
        std::filesystem::remove_all(folder);
    }
}

// Writes blocks to the run's input until the run has gone: the deck 425.nji is replaced by
// a long and then a short version over and over, and between them a new deck is made.
void feed_until_gone(int fd)
{
    std::string chunk;
    for (int key = 1;; key = key % 99999 + 1) {
        chunk = long_block("425") + short_block("425") + short_block(std::to_string(key));
        if (!write_fully(fd, chunk.data(), chunk.size())) return;
    }
}

TEST_F(RunLifecycle, StopSignalWhileDecksAreWrittenLeavesEveryDeckWhole)
{
    const auto& want = references();
    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_us(0, 20000);

    for (int trial = 1; trial <= 50; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        scratch_folder scratch;
        pipe_ends input;
        const std::string& folder = scratch.path();
        child_process run(NJDECK_BINARY, njdeck_in(folder, input.read));
        input.close_read();
        // Joined however the trial ends: once the run has gone, the feed's writes fail.
        std::jthread feeder(feed_until_gone, input.write);

        // Once the deck exists the run is busy replacing it; the signal comes some time later.
        ASSERT_TRUE(wait_until_exists(folder + "/425.nji")) << "the run wrote no deck";
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        kill(run.pid(), SIGTERM);
        const child_outcome ended = run.wait("its end by SIGTERM", stop_bound);
        feeder.join();

        EXPECT_EQ(SIGTERM, ended.signal) << "status " << ended.status;
        EXPECT_EQ(stop_line("SIGTERM"), ended.err);
        const auto decks = read_folder(folder);
        for (const auto& [name, content] : decks) {
            if (name == "425.nji")
                EXPECT_TRUE(content == want.long_deck || content == want.short_deck)
                    << name << " is not one whole version (" << content.size() << " bytes)";
            else
                EXPECT_TRUE(content == want.short_deck)
                    << name << " is not a whole deck (" << content.size() << " bytes)";
        }
    }
}

struct stop_signal {
    int number;
    const char* name;
};

TEST_F(RunLifecycle, StopSignalWhileWaitingOnInputEndsTheRunAtOnce)
{
    for (const stop_signal sig : {stop_signal{SIGINT, "SIGINT"}, stop_signal{SIGTERM, "SIGTERM"},
                                  stop_signal{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(sig.name);
        scratch_folder scratch;
        pipe_ends input;
        child_process run(NJDECK_BINARY, njdeck_in(scratch.path(), input.read));
        input.close_read();
        const std::string block = short_block("425");
        write_fully(input.write, block.data(), block.size());
        // The deck is whole, so the run has gone back to reading, and no more input comes.
        ASSERT_TRUE(wait_until_holds(scratch.path() + "/425.nji", references().short_deck));
        kill(run.pid(), sig.number);
        const child_outcome ended = run.wait(std::string("its end by ") + sig.name, stop_bound);

        EXPECT_EQ(sig.number, ended.signal) << "status " << ended.status;
        EXPECT_EQ(stop_line(sig.name), ended.err);
    }
}

// A deck name that is a FIFO waits for a reader; the run has written nothing yet, so a stop
// signal ends it at once instead of waiting for a reader that may never come.
TEST_F(RunLifecycle, StopSignalWhileADeckWaitsForAReaderEndsTheRunAtOnce)
{
    scratch_folder scratch;
    const std::string fifo = scratch.path() + "/425.nji";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    pipe_ends input;
    child_process run(NJDECK_BINARY, njdeck_in(scratch.path(), input.read));
    input.close_read();
    const std::string block = short_block("425");
    write_fully(input.write, block.data(), block.size());
    std::this_thread::sleep_for(100ms);
    kill(run.pid(), SIGINT);
    const child_outcome ended = run.wait("its end by SIGINT, not a reader of the FIFO", stop_bound);

    EXPECT_EQ(SIGINT, ended.signal) << "status " << ended.status;
    EXPECT_EQ(stop_line("SIGINT"), ended.err);
}

// As under nohup: the run ignores the hang-up and ends as its input does.
TEST_F(RunLifecycle, StopSignalIgnoredAtStartStaysIgnored)
{
    scratch_folder scratch;
    pipe_ends input;
    child_options options = njdeck_in(scratch.path(), input.read);
    options.before_exec = [] { return signal(SIGHUP, SIG_IGN) != SIG_ERR; };
    child_process run(NJDECK_BINARY, options);
    input.close_read();
    const std::string block = short_block("425");
    write_fully(input.write, block.data(), block.size());
    ASSERT_TRUE(wait_until_holds(scratch.path() + "/425.nji", references().short_deck));
    kill(run.pid(), SIGHUP);
    input.close_write();
    const child_outcome ended = run.wait("its end at the end of its input");

    EXPECT_EQ(12, ended.status) << "signal " << ended.signal;
    EXPECT_TRUE(
        ended.err.starts_with("An endfile record was detected in a READ statement (unit= 5)."));
}

TEST_F(RunLifecycle, StandardErrorWithoutReaderKeepsTheExitStatus)
{
    scratch_folder scratch;
    child_options options;
    options.folder = scratch.path();
    options.before_exec = broken_standard_error;
    const child_outcome ended = run_child(NJDECK_BINARY, options, feed_bytes(short_block("425")));

    EXPECT_EQ(12, ended.status) << "signal " << ended.signal;
    EXPECT_EQ(references().short_deck, read_file(scratch.path() + "/425.nji"));
}

TEST_F(RunLifecycle, NonBlockingInputWaitsForDataThatComesLater)
{
    scratch_folder scratch;
    pipe_ends input;
    ASSERT_EQ(0, fcntl(input.read, F_SETFL, O_NONBLOCK));
    child_process run(NJDECK_BINARY, njdeck_in(scratch.path(), input.read));
    input.close_read();
    // The run meets an empty pipe first, then one in the middle of a block.
    const std::string whole = long_block("425") + short_block("125") + "EOF\n";
    const std::string first_part = whole.substr(0, whole.size() / 2);
    const std::string second_part = whole.substr(first_part.size());
    std::this_thread::sleep_for(100ms);
    write_fully(input.write, first_part.data(), first_part.size());
    std::this_thread::sleep_for(100ms);
    write_fully(input.write, second_part.data(), second_part.size());
    input.close_write();
    const child_outcome ended = run.wait("its end at the end of its input");

    EXPECT_EQ(0, ended.status) << "signal " << ended.signal;
    EXPECT_EQ("", ended.err);
    EXPECT_EQ(references().long_deck, read_file(scratch.path() + "/425.nji"));
    EXPECT_EQ(references().short_deck, read_file(scratch.path() + "/125.nji"));
}

// A pseudo-terminal: the test types into one side, and a child reads the other as its
// standard input.
struct pseudo_terminal {
    int typed = -1;  // the test's side
    int read = -1;   // the child's side
    pseudo_terminal()
    {
        typed = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (typed < 0 || grantpt(typed) != 0 || unlockpt(typed) != 0)
            throw std::runtime_error("no pseudo-terminal");
        read = open(ptsname(typed), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (read < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    }
    ~pseudo_terminal()
    {
        close(typed);
        if (read >= 0) close(read);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
};

// "njdeck" alone on a terminal reads the blocks typed there, and one line says so.
TEST_F(RunLifecycle, TerminalInputIsToldWhereTheBlocksComeFrom)
{
    scratch_folder scratch;
    pseudo_terminal terminal;
    child_process run(NJDECK_BINARY, njdeck_in(scratch.path(), terminal.read));
    close(terminal.read);
    terminal.read = -1;
    const std::string typed = short_block("425") + "EOF\n";
    write_fully(terminal.typed, typed.data(), typed.size());
    const child_outcome ended = run.wait("its end at the EOF key typed");

    EXPECT_EQ(0, ended.status) << "signal " << ended.signal;
    EXPECT_EQ("njdeck reads the material blocks from standard input, here the terminal: type "
              "them and end with a line EOF, or run njdeck materials.txt.\n",
              ended.err);
    EXPECT_EQ(references().short_deck, read_file(scratch.path() + "/425.nji"));
}

// From a pipe, a checked run reads on after the end marker: through a pause of the writer
// shorter than a second, to a later end marker (66), and while a writer that keeps the pipe
// open sends nothing, for about a second only. Each writer gives up after ten seconds, so a
// run that waits for it is seen.
struct pipe_run {
    child_outcome outcome;
    std::chrono::steady_clock::duration took{};
};

pipe_run checked_run_from_a_pipe(const std::string& path, const std::string& first,
                                 const std::string& after_a_pause)
{
    pipe_ends input;
    child_options options = njdeck_in(path, input.read);
    options.args = {"--check"};
    child_process run(NJDECK_BINARY, options);
    input.close_read();
    write_fully(input.write, first.data(), first.size());
    std::atomic<bool> ended = false;
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        write_fully(input.write, after_a_pause.data(), after_a_pause.size());
        for (int i = 0; i < 1000 && !ended; ++i)
            std::this_thread::sleep_for(10ms);
        input.close_write();
    });
    const auto start = std::chrono::steady_clock::now();
    pipe_run result{run.wait(), {}};
    result.took = std::chrono::steady_clock::now() - start;
    ended = true;
    writer.join();
    return result;
}

std::string pipe_block(const std::string& key)
{
    return key + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh" + key + "\n\n";
}

// Mutations caught: the rest not read from a pipe, or not past a pause (no 66).
TEST_F(RunLifecycle, FromAPipeACheckedRunReadsOnToALaterEndMarker)
{
    scratch_folder scratch;
    const pipe_run run = checked_run_from_a_pipe(
        scratch.path(), pipe_block("125") + pipe_block("126") + "EOF\n" + pipe_block("127"), "EOF\n");
    EXPECT_EQ(4, run.outcome.status) << "signal " << run.outcome.signal;
    EXPECT_EQ("The input goes on after the end marker of record 17 and holds another end marker "
              "at record 26; nothing after record 17 is used (record=17, unit= 5).\n"
              "Checked 2 material blocks: 2 decks written, 1 warning.\n",
              run.outcome.err);
    EXPECT_LT(run.took, 5s) << "the run waited for the writer";
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/127.nji"));
}

// Mutations caught: the wait without a bound (the run ends only when the writer gives up).
TEST_F(RunLifecycle, FromAPipeACheckedRunEndsWhenTheInputIsQuiet)
{
    scratch_folder scratch;
    const pipe_run run = checked_run_from_a_pipe(
        scratch.path(), pipe_block("125") + "EOF\nnotes\n", "more notes\n");
    EXPECT_EQ(0, run.outcome.status) << "signal " << run.outcome.signal;
    EXPECT_EQ("Checked 1 material block: 1 deck written, 0 warnings.\n", run.outcome.err);
    EXPECT_LT(run.took, 5s) << "the run waited for the writer";
}

// With a FILE the list does not come from the terminal on standard input: no line says so.
TEST_F(RunLifecycle, AFileBesideATerminalIsReadWithoutTheTerminalLine)
{
    scratch_folder scratch;
    {
        std::ofstream list(scratch.path() + "/materials.txt");
        list << short_block("425") << "EOF\n";
    }
    pseudo_terminal terminal;
    child_options options = njdeck_in(scratch.path(), terminal.read);
    options.args = {"materials.txt"};
    child_process run(NJDECK_BINARY, options);
    close(terminal.read);
    terminal.read = -1;
    const child_outcome ended = run.wait("its end", 10s);

    EXPECT_EQ(0, ended.status) << "signal " << ended.signal;
    EXPECT_EQ("", ended.err);
    EXPECT_EQ(references().short_deck, read_file(scratch.path() + "/425.nji"));
}

// A FILE that is a FIFO waits for a writer; a stop signal ends the wait at once.
TEST_F(RunLifecycle, StopSignalWhileTheListWaitsForAWriterEndsTheRunAtOnce)
{
    scratch_folder scratch;
    const std::string fifo = scratch.path() + "/materials.txt";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    child_options options = njdeck_in(scratch.path(), null_input);
    options.args = {"materials.txt"};
    child_process run(NJDECK_BINARY, options);
    std::this_thread::sleep_for(100ms);
    kill(run.pid(), SIGTERM);
    const child_outcome ended = run.wait("its end by SIGTERM", 10s);

    EXPECT_EQ(SIGTERM, ended.signal) << "SIGKILL: the run still waited for a writer";
    EXPECT_EQ(stop_line("SIGTERM"), ended.err);
}

}  // namespace
}  // namespace njdeck::test
