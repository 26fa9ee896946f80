// Whole runs of njdeck against their surroundings. Whatever happens around a run, each deck on
// disk is one complete deck of one run, and the caller learns how the run ended:
// - two runs writing the same names at once both succeed and never mix their decks;
// - a stop signal (SIGINT, SIGTERM, SIGHUP) waits for the deck being written, then the run
//   says so on standard error and dies by that signal; while the run waits on its input or on
//   a FIFO's reader it stops at once; one that was ignored at start stays ignored;
// - a standard error whose reader is gone loses the messages, not the exit status;
// - a non-blocking standard input whose data comes late is waited for.
#include "child_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace njdeck::test {
namespace {

using namespace std::chrono_literals;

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

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pipe whose ends are closed by the object; the child gets its own copy of one end.
struct pipe_ends {
    int read = -1;
    int write = -1;
    pipe_ends()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
    ~pipe_ends()
    {
        close_read();
        close_write();
    }
    pipe_ends(const pipe_ends&) = delete;
    pipe_ends& operator=(const pipe_ends&) = delete;
    void close_read()
    {
        if (read >= 0) close(read);
        read = -1;
    }
    void close_write()
    {
        if (write >= 0) close(write);
        write = -1;
    }
};

// Starts njdeck in folder with the given standard input and standard error, standard output
// on /dev/null, the signals it handles at their default actions (but for those in ignored,
// which it starts with ignored) and none blocked.
pid_t start_njdeck(const std::string& folder, int input, int err, const sigset_t& ignored)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, err, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
        if (sigismember(&ignored, s) == 0) sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(NJDECK_BINARY), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, NJDECK_BINARY, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start njdeck");
    return pid;
}

pid_t start_njdeck(const std::string& folder, int input, int err)
{
    sigset_t none;
    sigemptyset(&none);
    return start_njdeck(folder, input, err, none);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return status;
}

int open_file(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

// Waits until the file holds exactly content: the run is then past that deck. Gives up
// after a minute, which fails the test that waits.
bool wait_until_holds(const std::string& path, const std::string& content)
{
    for (int i = 0; i < 60000; ++i) {
        if (read_bytes(path) == content) return true;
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
        const auto outcome =
            run_child(NJDECK_BINARY, scratch.path(), scratch.path(), {},
                      feed_bytes(long_block("1") + short_block("2") + "EOF\n"));
        if (outcome.status != 0) throw std::runtime_error("reference run failed: " + outcome.err);
        return reference_decks{read_bytes(scratch.path() + "/1.nji"),
                               read_bytes(scratch.path() + "/2.nji")};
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
        pipe_ends long_in, short_in;
        const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
        const pid_t first = start_njdeck(folder, long_in.read, err);
        const pid_t second = start_njdeck(folder, short_in.read, err);
        close(err);
        long_in.close_read();
        short_in.close_read();
        feed_side_by_side(long_in.write, long_input, short_in.write, short_input);
        long_in.close_write();
        short_in.close_write();
        EXPECT_EQ(0, wait_for(first));
        EXPECT_EQ(0, wait_for(second));
        EXPECT_EQ("", read_bytes(scratch.path() + "/stderr"));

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
        const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
        const std::string folder = scratch.path() + "/decks";
        std::filesystem::create_directory(folder);
        const pid_t run = start_njdeck(folder, input.read, err);
        input.close_read();
        close(err);
        std::thread feeder(feed_until_gone, input.write);

        // Once the deck exists the run is busy replacing it; the signal comes some time later.
        for (int i = 0; i < 60000 && !std::filesystem::exists(folder + "/425.nji"); ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        kill(run, SIGTERM);
        const int status = wait_for(run);
        feeder.join();

        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(SIGTERM, WTERMSIG(status));
        EXPECT_EQ(stop_line("SIGTERM"), read_bytes(scratch.path() + "/stderr"));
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
        const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
        const pid_t run = start_njdeck(scratch.path(), input.read, err);
        input.close_read();
        close(err);
        const std::string block = short_block("425");
        write_fully(input.write, block.data(), block.size());
        // The deck is whole, so the run has gone back to reading, and no more input comes.
        ASSERT_TRUE(wait_until_holds(scratch.path() + "/425.nji", references().short_deck));
        kill(run, sig.number);
        const int status = wait_for(run);

        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(sig.number, WTERMSIG(status));
        EXPECT_EQ(stop_line(sig.name), read_bytes(scratch.path() + "/stderr"));
    }
}

// Waits up to ten seconds for the run to end; a run still going then is ended by SIGKILL.
int wait_at_most_ten_seconds(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 10000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(1ms);
    }
    kill(pid, SIGKILL);
    return wait_for(pid);
}

// A deck name that is a FIFO waits for a reader; the run has written nothing yet, so a stop
// signal ends it at once instead of waiting for a reader that may never come.
TEST_F(RunLifecycle, StopSignalWhileADeckWaitsForAReaderEndsTheRunAtOnce)
{
    scratch_folder scratch;
    const std::string fifo = scratch.path() + "/425.nji";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    pipe_ends input;
    const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t run = start_njdeck(scratch.path(), input.read, err);
    input.close_read();
    close(err);
    const std::string block = short_block("425");
    write_fully(input.write, block.data(), block.size());
    std::this_thread::sleep_for(100ms);
    kill(run, SIGINT);
    const int status = wait_at_most_ten_seconds(run);

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(SIGINT, WTERMSIG(status)) << "SIGKILL: the run still waited for a reader";
    EXPECT_EQ(stop_line("SIGINT"), read_bytes(scratch.path() + "/stderr"));
}

// As under nohup: the run ignores the hang-up and ends as its input does.
TEST_F(RunLifecycle, StopSignalIgnoredAtStartStaysIgnored)
{
    scratch_folder scratch;
    pipe_ends input;
    const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
    sigset_t ignored;
    sigemptyset(&ignored);
    sigaddset(&ignored, SIGHUP);
    const auto previous = signal(SIGHUP, SIG_IGN);
    const pid_t run = start_njdeck(scratch.path(), input.read, err, ignored);
    signal(SIGHUP, previous);
    input.close_read();
    close(err);
    const std::string block = short_block("425");
    write_fully(input.write, block.data(), block.size());
    ASSERT_TRUE(wait_until_holds(scratch.path() + "/425.nji", references().short_deck));
    kill(run, SIGHUP);
    input.close_write();
    const int status = wait_for(run);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(12, WEXITSTATUS(status));
    EXPECT_TRUE(read_bytes(scratch.path() + "/stderr")
                    .starts_with("An endfile record was detected in a READ statement (unit= 5)."));
}

TEST_F(RunLifecycle, StandardErrorWithoutReaderKeepsTheExitStatus)
{
    scratch_folder scratch;
    std::ofstream(scratch.path() + "/input.txt", std::ios::binary) << short_block("425");
    const int in = open_file(scratch.path() + "/input.txt", O_RDONLY);
    pipe_ends err;
    err.close_read();
    const pid_t run = start_njdeck(scratch.path(), in, err.write);
    close(in);
    const int status = wait_for(run);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(12, WEXITSTATUS(status));
    EXPECT_EQ(references().short_deck, read_bytes(scratch.path() + "/425.nji"));
}

TEST_F(RunLifecycle, NonBlockingInputWaitsForDataThatComesLater)
{
    scratch_folder scratch;
    pipe_ends input;
    ASSERT_EQ(0, fcntl(input.read, F_SETFL, O_NONBLOCK));
    const int err = open_file(scratch.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t run = start_njdeck(scratch.path(), input.read, err);
    input.close_read();
    close(err);
    // The run meets an empty pipe first, then one in the middle of a block.
    const std::string whole = long_block("425") + short_block("125") + "EOF\n";
    const std::string first_part = whole.substr(0, whole.size() / 2);
    const std::string second_part = whole.substr(first_part.size());
    std::this_thread::sleep_for(100ms);
    write_fully(input.write, first_part.data(), first_part.size());
    std::this_thread::sleep_for(100ms);
    write_fully(input.write, second_part.data(), second_part.size());
    input.close_write();
    const int status = wait_for(run);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("", read_bytes(scratch.path() + "/stderr"));
    EXPECT_EQ(references().long_deck, read_bytes(scratch.path() + "/425.nji"));
    EXPECT_EQ(references().short_deck, read_bytes(scratch.path() + "/125.nji"));
}

}  // namespace
}  // namespace njdeck::test
