// Standard error's lines when standard error misbehaves:
// - through the test build, a write to it that would block, is interrupted, stores half a
//   line or fails, and a wait on it that fails, is interrupted, or finds it taking nothing
//   for a moment or for ever, in a checked run and in a checked run stopped while its deck
//   is written;
// - with njdeck itself, a stop while standard error is a full pipe that nobody reads: a
//   failure line that waits while the stop is held, and a checked run's stop line and tally,
//   end the run within the one bound of a stop's lines.
#include "failure/deck_runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace njdeck::test {
namespace {

using namespace std::chrono_literals;

const std::string warning_line =
    "The block's last record is not blank and is skipped: 'skip' (record=8, unit= 5).\n";
const std::string stop_line =
    "The run was stopped by signal SIGTERM; every deck written so far is complete.\n";
const std::string tally_line = "Checked 1 material block: 1 deck written, 1 warning.\n";

// SIGTERM just before the deck's first write: held until the deck is written.
const std::vector<std::string> stop_in_the_deck{"NJDECK_SIGNAL_CALL=write", "NJDECK_SIGNAL_AT=1",
                                                "NJDECK_SIGNAL=TERM"};

// A stop end whose standard error takes nothing gives up its lines within about a second;
// a wait past this bound is a hang.
constexpr auto hang_bound = 5s;

struct misbehaviour {
    const char* name;
    const char* call;  // as the countdown takes it
    int nth;
    int error;
    bool stopped;  // SIGTERM held while the deck is written
    std::string err;
};

void PrintTo(const misbehaviour& row, std::ostream* out) { *out << row.name; }

// In the checked run, standard error's first write is the warning's; in the stopped one, its
// first wait is the stop line's (lines written with no stop pending go straight to it).
const misbehaviour misbehaviours[] = {
    {"AWriteThatWouldBlockIsMadeAgain", "stderr-write", 1, EAGAIN, false,
     warning_line + tally_line},
    {"AnInterruptedWriteIsMadeAgain", "stderr-write", 1, EINTR, false, warning_line + tally_line},
    {"AShortWriteIsFinished", "stderr-short-write", 1, 0, false, warning_line + tally_line},
    {"AFailedWriteLosesItsLineAlone", "stderr-write", 1, EIO, false, tally_line},
    {"StoppedAWriteThatWouldBlockIsMadeAgain", "stderr-write", 2, EAGAIN, true,
     warning_line + stop_line + tally_line},
    {"StoppedAnInterruptedWaitGoesOn", "stderr-poll", 1, EINTR, true,
     warning_line + stop_line + tally_line},
    {"StoppedAFailedWaitGivesItsLineUp", "stderr-poll", 1, ENOMEM, true,
     warning_line + tally_line},
    {"StoppedAStandardErrorBusyForAMomentGetsEveryLine", "stderr-busy", 1, 0, true,
     warning_line + stop_line + tally_line},
    {"StoppedAStandardErrorThatTakesNothingMoreEndsTheRunAnyway", "stderr-full", 1, 0, true,
     warning_line},
};

class StandardErrorMisbehaves : public ::testing::TestWithParam<misbehaviour> {};

TEST_P(StandardErrorMisbehaves, EachLineIsWholeOrGivenUpAndTheRunEndsAsItWould)
{
    const misbehaviour& row = GetParam();
    std::vector<std::string> settings{"NJDECK_FAIL_CALL=" + std::string(row.call),
                                      "NJDECK_FAIL_AT=" + std::to_string(row.nth),
                                      "NJDECK_FAIL_ERRNO=" + std::to_string(row.error)};
    if (row.stopped)
        settings.insert(settings.end(), stop_in_the_deck.begin(), stop_in_the_deck.end());
    pipe_ends input;
    const std::string block = short_block("101") + "EOF\n";
    ASSERT_TRUE(write_fully(input.write, block.data(), block.size()));
    input.close_write();
    scratch_folder folder;
    child_process run(NJDECK_FAILING_BINARY, {.args = {"--check"},
                                              .settings = settings,
                                              .folder = folder.path(),
                                              .input = input.read});
    input.close_read();
    const child_outcome ended = run.wait("its end", hang_bound);
    EXPECT_EQ(row.err, ended.err);
    if (row.stopped)
        EXPECT_EQ(SIGTERM, ended.signal) << "exit status " << ended.status;
    else
        EXPECT_EQ(4, ended.status) << "signal " << ended.signal;
    EXPECT_EQ(1U, read_folder(folder.path()).count("101.nji"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardErrorMisbehaves, ::testing::ValuesIn(misbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe with no room left, whose reading end the test keeps and never reads.
struct full_pipe {
    int read_end = -1;
    int write_end = -1;

    full_pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make the pipe");
        read_end = fds[0];
        write_end = fds[1];
        const std::string filler(4096, 'f');
        while (::write(write_end, filler.data(), filler.size()) > 0) {}
        while (::write(write_end, filler.data(), 1) > 0) {}  // the room left, to the last byte
        ::fcntl(write_end, F_SETFL, 0);
    }
    ~full_pipe()
    {
        ::close(read_end);
        ::close(write_end);
    }
    full_pipe(const full_pipe&) = delete;
    full_pipe& operator=(const full_pipe&) = delete;

    // For before_exec: the pipe becomes the child's standard error.
    bool as_standard_error() const { return ::dup2(write_end, STDERR_FILENO) == STDERR_FILENO; }
};

// Whether the child runs the binary and sleeps (in a wait of its own: for its input, or on
// standard error).
bool asleep_in(const std::string& binary, pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (std::filesystem::read_symlink(proc + "/exe", error) !=
        std::filesystem::weakly_canonical(binary))
        return false;
    std::ifstream stat(proc + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t name_end = fields.rfind(')');
    return name_end != std::string::npos && fields.substr(name_end + 2, 1) == "S";
}

void await_sleep(const std::string& binary, pid_t pid)
{
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!asleep_in(binary, pid)) {
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error(binary + " never came to wait");
        std::this_thread::sleep_for(5ms);
    }
}

// A run of the test build whose new deck's first write fails (ENOSPC) while stops are held,
// so that the failure's first line waits on the full pipe. From outside, SIGTERM comes once
// the run waits.
child_outcome failed_write_with_a_full_standard_error(std::vector<std::string> settings,
                                                      bool stopped_from_outside)
{
    const std::string binary = NJDECK_FAILING_BINARY;
    settings.insert(settings.end(),
                    {"NJDECK_FAIL_CALL=write", "NJDECK_FAIL_AT=1", "NJDECK_FAIL_ERRNO=28"});
    scratch_folder folder;
    const std::string input_path = folder.path() + "/list.txt";
    std::ofstream(input_path) << "1\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\n\nEOF\n";
    const int input = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        throw std::runtime_error("cannot open the material list");
    const full_pipe err;
    child_process run(binary, {.settings = settings,
                               .folder = folder.path(),
                               .input = input,
                               .before_exec = [&err] { return err.as_standard_error(); }});
    ::close(input);
    if (stopped_from_outside) {
        await_sleep(binary, run.pid());
        ::kill(run.pid(), SIGTERM);
    }
    return run.wait("its end after SIGTERM", 3s);
}

// The stop that comes then is held, but bounds the lines left: the run ends with the
// failure's status about a second later.
TEST(StopWithAFullStandardError, AFailureLineWaitingWhileTheStopIsHeldEndsWithinTheBound)
{
    const child_outcome ended = failed_write_with_a_full_standard_error({}, true);
    EXPECT_EQ(12, ended.status) << "signal " << ended.signal;
}

// The same stop just before the wait begins: held back until the wait, it ends the wait
// rather than coming before it unseen.
TEST(StopWithAFullStandardError, AStopJustBeforeTheWaitIsNotMissedByIt)
{
    const child_outcome ended = failed_write_with_a_full_standard_error(
        {"NJDECK_SIGNAL_CALL=stderr-poll", "NJDECK_SIGNAL_AT=1", "NJDECK_SIGNAL=TERM"}, false);
    EXPECT_EQ(12, ended.status) << "signal " << ended.signal;
}

// Waiting for its input, the checked run is stopped: its stop line and its tally share one
// bound of about a second, rather than each waiting a second of its own.
TEST(StopWithAFullStandardError, ACheckedRunsStopLineAndTallyShareOneBound)
{
    pipe_ends input;
    scratch_folder folder;
    const full_pipe err;
    child_process run(NJDECK_BINARY, {.args = {"--check"},
                                      .folder = folder.path(),
                                      .input = input.read,
                                      .before_exec = [&err] { return err.as_standard_error(); }});
    input.close_read();
    await_sleep(NJDECK_BINARY, run.pid());
    ::kill(run.pid(), SIGTERM);
    const child_outcome ended = run.wait("its end within one bound after SIGTERM", 1600ms);
    input.close_write();
    EXPECT_EQ(SIGTERM, ended.signal) << "exit status " << ended.status;
}

}  // namespace
}  // namespace njdeck::test
