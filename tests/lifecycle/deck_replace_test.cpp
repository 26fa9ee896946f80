// Decks that replace older ones, and a run's end against a standard error that takes its
// lines slowly or not at all:
// - an unchanged deck keeps its bytes, inode and modification time; a changed one (a single
//   byte will do) is replaced whole, with the old mode, and a link to a deck stays a link;
// - a run killed at random moments over thousands of replaced decks leaves every deck one
//   complete version, old or new, and at most one stray file of its own;
// - a stop signal ends a run whose standard error is a full pipe that nobody reads;
// - a non-blocking standard error read slowly still receives every line;
// - --help and --version whose text cannot be written end with diagnostic 22 for unit 6.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string block(std::string_view key, std::string_view label = "1-H-1")
{
    return std::string(key) + "\n" + std::string(label) +
           "\n125 100\nENDF/B-VI\n2\n1e10 1e4\nh1\nskip\n";
}

child_outcome run_njdeck(const std::string& folder, const std::string& input,
                         std::vector<std::string> args = {},
                         std::function<bool()> before_exec = {})
{
    child_options options;
    options.folder = folder;
    options.args = std::move(args);
    options.before_exec = std::move(before_exec);
    return run_child(NJDECK_BINARY, options, feed_bytes(input));
}

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

TEST(DeckReplace, AnUnchangedDeckIsLeftAloneAndAChangedOneReplacedWhole)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    const std::string written = read_file(deck);
    ::chmod(deck.c_str(), 0640);
    const struct stat first = stat_of(deck);
    std::this_thread::sleep_for(20ms);

    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    const struct stat again = stat_of(deck);
    EXPECT_EQ(first.st_ino, again.st_ino);
    EXPECT_EQ(first.st_mtim.tv_sec, again.st_mtim.tv_sec);
    EXPECT_EQ(first.st_mtim.tv_nsec, again.st_mtim.tv_nsec);
    EXPECT_EQ(written, read_file(deck));

    // The same length, the last byte other: replaced, in a new file with the old mode.
    std::string changed = written;
    changed.back() = 'x';
    write_file(deck, changed);
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    EXPECT_EQ(written, read_file(deck));
    const struct stat replaced = stat_of(deck);
    EXPECT_NE(first.st_ino, replaced.st_ino);
    EXPECT_EQ(0640U, replaced.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"125.nji"}), names_in(folder.path()));
}

TEST(DeckReplace, ALinkToADeckStaysALinkAndItsFileIsReplaced)
{
    scratch_folder folder;
    fs::create_directory(folder.path() + "/real");
    write_file(folder.path() + "/real/h1.nji", "an older deck\r\n");
    fs::create_symlink("real/h1.nji", folder.path() + "/125.nji");
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    EXPECT_TRUE(fs::is_symlink(folder.path() + "/125.nji"));
    EXPECT_EQ("real/h1.nji", fs::read_symlink(folder.path() + "/125.nji").string());
    EXPECT_TRUE(read_file(folder.path() + "/real/h1.nji").starts_with("moder"));
    EXPECT_EQ((std::vector<std::string>{"h1.nji"}), names_in(folder.path() + "/real"));
}

// A deck with a second hard link is left alone when unchanged; a changed one is written in
// place, so that both names see it, and --check says why.
// Another run replaces the deck (by rename) while this one waits for the old file's lock: the
// file this run then locks has no name, so it opens the name again and replaces the other
// run's deck with its own, although its own is the bytes of the file it first found.
TEST(DeckReplace, ADeckReplacedWhileTheRunWaitsForItsLockIsOpenedAgain)
{
    const scratch_folder scratch;
    const std::string deck = scratch.path() + "/125.nji";
    ASSERT_EQ(0, run_njdeck(scratch.path(), block("125") + "EOF\n").status);
    const std::string own = read_file(deck);
    const int held = ::open(deck.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
    child_options options;
    options.folder = scratch.path();
    pipe_ends input;
    options.input = input.read;
    child_process run(NJDECK_BINARY, options);
    input.close_read();
    const std::string text = block("125") + "EOF\n";
    ASSERT_TRUE(write_fully(input.write, text.data(), text.size()));
    input.close_write();
    std::this_thread::sleep_for(300ms);  // the run now waits for the lock
    write_file(deck + ".other", "another run's deck\n");
    ASSERT_EQ(0, ::rename((deck + ".other").c_str(), deck.c_str()));
    ::close(held);
    const child_outcome outcome = run.wait();
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_EQ(own, read_file(deck));
}

TEST(DeckReplace, AHardLinkedDeckIsLeftAloneOrWrittenInPlace)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    const std::string written = read_file(deck);
    ASSERT_EQ(0, ::link(deck.c_str(), (folder.path() + "/other.nji").c_str()));
    const struct stat first = stat_of(deck);
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    const struct stat again = stat_of(deck);
    EXPECT_EQ(first.st_mtim.tv_sec, again.st_mtim.tv_sec);
    EXPECT_EQ(first.st_mtim.tv_nsec, again.st_mtim.tv_nsec);

    std::string changed = written;
    changed.back() = 'x';
    write_file(deck, changed);
    const child_outcome run = run_njdeck(folder.path(), block("125") + "EOF\n", {"--check"});
    EXPECT_EQ(4, run.status);
    EXPECT_NE(std::string::npos,
              run.err.find("The deck 125.nji is written in place, not replaced in one step, "
                           "because it has more than one hard link;"))
        << run.err;
    EXPECT_EQ(written, read_file(folder.path() + "/other.nji"));
    EXPECT_EQ(first.st_ino, stat_of(deck).st_ino);
}

// The umask shapes a new deck's mode and never a replaced one's.
TEST(DeckReplace, AReplacedDeckKeepsItsModeWhateverTheUmask)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    const auto umask_027 = [] { ::umask(027); return true; };
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n", {}, umask_027).status);
    EXPECT_EQ(0640U, stat_of(deck).st_mode & 07777);
    write_file(deck, "an older deck\r\n");
    ::chmod(deck.c_str(), 0664);
    const auto umask_077 = [] { ::umask(077); return true; };
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n", {}, umask_077).status);
    EXPECT_TRUE(read_file(deck).starts_with("moder"));
    EXPECT_EQ(0664U, stat_of(deck).st_mode & 07777);
}

// With no descriptor left for a file of its own, a changed deck is written in place, and
// --check says why.
TEST(DeckReplace, NoDescriptorLeftWritesTheDeckInPlace)
{
#ifdef NJDECK_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors beyond the four this run gets";
#endif
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    write_file(deck, "an older deck\r\n");
    const ino_t inode = stat_of(deck).st_ino;
    const auto four_descriptors = [] {
        const rlimit limit{4, 4};
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    };
    const child_outcome run =
        run_njdeck(folder.path(), block("125") + "EOF\n", {"--check"}, four_descriptors);
    EXPECT_EQ(4, run.status);
    EXPECT_NE(std::string::npos, run.err.find("The deck 125.nji is written in place, not "
                                              "replaced in one step, because the run has no "
                                              "file descriptor left;"))
        << run.err;
    EXPECT_TRUE(read_file(deck).starts_with("moder"));
    EXPECT_EQ(inode, stat_of(deck).st_ino);
}

// Files another user left at the names an older build used for a deck's file of its own (a
// link, a FIFO, a folder) force no in-place write; the link and the FIFO are swept.
TEST(DeckReplace, PlantedFilesBesideADeckDoNotKeepItFromBeingReplaced)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    ASSERT_EQ(0, run_njdeck(folder.path(), block("125") + "EOF\n").status);
    const std::string written = read_file(deck);
    write_file(deck, written.substr(1));
    fs::create_symlink("125.nji", folder.path() + "/.125.nji.njdeck-tmp");
    ASSERT_EQ(0, ::mkfifo((folder.path() + "/.125.nji.abcdefghijkl.njdeck-tmp").c_str(), 0666));
    fs::create_directory(folder.path() + "/.125.nji.mnopqrstuvwx.njdeck-tmp");
    const ino_t inode = stat_of(deck).st_ino;
    const child_outcome run = run_njdeck(folder.path(), block("125") + "EOF\n", {"--check"});
    EXPECT_EQ(std::string::npos, run.err.find("written in place")) << run.err;
    EXPECT_EQ(written, read_file(deck));
    EXPECT_NE(inode, stat_of(deck).st_ino);
    EXPECT_EQ((std::vector<std::string>{".125.nji.mnopqrstuvwx.njdeck-tmp", "125.nji"}),
              names_in(folder.path()));
}

// Two versions of each deck alternate; SIGKILL at a random moment of a run over all of them.
TEST(DeckReplace, KilledAtRandomEveryDeckIsOneWholeVersion)
{
    constexpr int decks = 3000;
    scratch_folder folder;
    std::string longer;
    std::string shorter;
    for (int i = 0; i < decks; ++i) {
        longer += block(std::to_string(i), "94-Pu-239");
        shorter += block(std::to_string(i));
    }
    ASSERT_EQ(0, run_njdeck(folder.path(), longer + "EOF\n").status);
    const std::string old_deck = read_file(folder.path() + "/0.nji");
    {
        scratch_folder reference;
        ASSERT_EQ(0, run_njdeck(reference.path(), block("0") + "EOF\n").status);
        const std::string new_deck = read_file(reference.path() + "/0.nji");
        std::mt19937 random(12345);
        for (int trial = 0; trial < 5; ++trial) {
            child_options options;
            options.folder = folder.path();
            pipe_ends fds;
            options.input = fds.read;
            child_process child(NJDECK_BINARY, options);
            fds.close_read();
            const std::string input = (trial % 2 == 0 ? shorter : longer) + "EOF\n";
            std::thread feeder([&] {
                write_fully(fds.write, input.data(), input.size());
                fds.close_write();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
            ::kill(child.pid(), SIGKILL);
            child.wait();
            feeder.join();
            const std::string& other = trial % 2 == 0 ? old_deck : new_deck;
            int strays = 0;
            for (const auto& entry : fs::directory_iterator(folder.path())) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(".njdeck-tmp")) {
                    ++strays;
                    continue;
                }
                const std::string got = read_file(entry.path().string());
                ASSERT_TRUE(got == old_deck || got == new_deck || got == other)
                    << name << " is no whole deck after SIGKILL in trial " << trial;
            }
            EXPECT_LE(strays, 1);
            ASSERT_EQ(0, run_njdeck(folder.path(), shorter + "EOF\n").status);
            EXPECT_EQ(static_cast<std::size_t>(decks), names_in(folder.path()).size())
                << "a stray file outlived the next run";
        }
    }
}

// Standard error is a pipe, full already, whose only reader is the child itself.
bool full_standard_error()
{
    int fds[2];
    if (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return false;
    const std::string filler(4096, 'f');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {}
    while (::write(fds[1], filler.data(), 1) > 0) {}  // the room left, to the last byte
    return ::fcntl(fds[1], F_SETFL, 0) == 0 && ::dup2(fds[1], STDERR_FILENO) == STDERR_FILENO;
}

// The child's end, within the bound, or a failure with a message.
bool ended_within(pid_t pid, std::chrono::milliseconds bound, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(StopEnd, AFullStandardErrorDoesNotHoldUpAStop)
{
    int input[2];
    ASSERT_EQ(0, ::pipe2(input, O_CLOEXEC));
    scratch_folder folder;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        if (!full_standard_error() || ::chdir(folder.path().c_str()) != 0) ::_exit(127);
        ::execl(NJDECK_BINARY, NJDECK_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    std::this_thread::sleep_for(300ms);
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = ended_within(pid, 2000ms, status);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(input[1]);
    ASSERT_TRUE(ended) << "a SIGTERM run with a full standard error was still there after 2 s";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// A FIFO deck whose reader opens it and never reads: the pipe fills and the write blocks,
// and a stop still ends the run at once, by the signal.
TEST(StopEnd, AStopEndsARunBlockedOnAFifoDeck)
{
    scratch_folder folder;
    const std::string fifo = folder.path() + "/1.nji";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string input;
    for (int i = 0; i < 200; ++i)
        input += block("1");
    input += "EOF\n";
    child_options options;
    options.folder = folder.path();
    pipe_ends in;
    options.input = in.read;
    child_process child(NJDECK_BINARY, options);
    in.close_read();
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never read
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(write_fully(in.write, input.data(), input.size()));
    in.close_write();
    std::this_thread::sleep_for(300ms);
    ::kill(child.pid(), SIGTERM);
    const child_outcome outcome = child.wait("the stop", 2000ms);
    ::close(reader);
    EXPECT_EQ(SIGTERM, outcome.signal) << outcome.err;
}

TEST(StopEnd, ANonBlockingStandardErrorReadSlowlyGetsEveryLine)
{
    constexpr int blocks = 4000;
    std::string input;
    // Each block gives nine warnings (43 twice, 51 five times, 52 and 54), each but the first
    // nine, whose keys repeat, warning 45 too, and each but the first, whose MATXS name
    // repeats, warning 86.
    constexpr auto warnings = static_cast<std::size_t>(9 * blocks + (blocks - 9) + (blocks - 1));
    for (int i = 0; i < blocks; ++i)
        input += std::to_string(i % 9) + " x\n1-H-1abcdefgh\n125 100 1\nENDF/B-VI\n1 1\n1e10 1\n"
                 "h1abcdefghij 1\nskip\n";
    input += "EOF\n";
    int err[2];
    ASSERT_EQ(0, ::pipe2(err, O_CLOEXEC));
    ASSERT_EQ(0, ::fcntl(err[1], F_SETFL, O_NONBLOCK));
    ::fcntl(err[1], F_SETPIPE_SZ, 4096);
    scratch_folder folder;
    child_options options;
    options.folder = folder.path();
    options.args = {"--check", "--dry-run"};
    options.before_exec = [&] { return ::dup2(err[1], STDERR_FILENO) == STDERR_FILENO; };
    pipe_ends in;
    options.input = in.read;
    child_process child(NJDECK_BINARY, options);
    in.close_read();
    ::close(err[1]);
    std::thread feeder([&] {
        write_fully(in.write, input.data(), input.size());
        in.close_write();
    });
    // The reader stalls now and then, so that the small pipe fills and writes would block.
    std::string got;
    char piece[512];
    std::this_thread::sleep_for(200ms);
    for (ssize_t n; (n = ::read(err[0], piece, sizeof piece)) > 0;) {
        got.append(piece, static_cast<std::size_t>(n));
        if (got.size() % 200'000 < sizeof piece) std::this_thread::sleep_for(20ms);
    }
    ::close(err[0]);
    feeder.join();
    const child_outcome outcome = child.wait();
    const auto lines = lines_of(got);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(4, outcome.status);
    EXPECT_TRUE(lines.back().starts_with("Checked 4000 material blocks: 0 decks written, "))
        << lines.back();
    for (const auto& line : lines)
        ASSERT_TRUE(line.ends_with(").") || line.starts_with("Checked")) << "a cut line: " << line;
    EXPECT_EQ(warnings + 1, lines.size());
}

TEST(HelpText, AnUnwritableStandardOutputIsDiagnostic22ForUnit6)
{
    struct row { const char* arg; bool closed; std::string line; };
    const row rows[] = {
        {"--help", true, "An I/O error was detected (system call=write, errno=9, system "
                         "message=\"bad file descriptor\", unit= 6)."},
        {"--version", false, "An I/O error was detected (system call=write, errno=28, system "
                             "message=\"no space left on device\", unit= 6)."},
    };
    for (const row& r : rows) {
        child_options options;
        options.args = {r.arg};
        const bool closed = r.closed;
        options.before_exec = [closed] {
            if (closed) return ::close(STDOUT_FILENO) == 0;
            const int full = ::open("/dev/full", O_WRONLY);
            return full >= 0 && ::dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
        };
        const child_outcome outcome = run_child(NJDECK_BINARY, options);
        EXPECT_EQ(12, outcome.status) << r.arg;
        EXPECT_EQ(r.line + "\n", outcome.err) << r.arg;
    }
}

}  // namespace
}  // namespace njdeck::test
