// The one wait for children, stop signals, their output and time (runner/children.h).
#include "runner/children.h"

#include "recio/sys_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck {
namespace {

using std::chrono::milliseconds;

// The signals held for the test's length, and the mask as it was given back.
class held_signals {
public:
    explicit held_signals(const sigset_t& signals) { sys::hold_signals(signals, &before_); }
    ~held_signals() { sys::set_signal_mask(before_); }
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

private:
    sigset_t before_{};
};

// The child's end ends the wait, and the child is left to be reaped with its status.
TEST(WaitForAny, TellsAChildsEndAndLeavesItToBeReaped)
{
    const sigset_t signals = stops_and_child();
    const held_signals held(signals);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(3);
    wake woke;
    for (int waits = 0; waits < 100 && !woke.child_ended; ++waits) {
        woke = wait_for_any({.signals = &signals, .child = pid, .bound = milliseconds(100)});
        ASSERT_EQ(woke.error, 0);
    }
    EXPECT_TRUE(woke.child_ended);
    EXPECT_EQ(woke.stop_signal, 0) << "SIGCHLD is no stop";
    const sys::child_end reaped = sys::wait_child(pid, true);
    EXPECT_EQ(reaped.pid, pid);
    EXPECT_TRUE(WIFEXITED(reaped.status) && WEXITSTATUS(reaped.status) == 3);
}

// A held stop signal is taken and told; SIGCHLD is taken without a word; a bound that passes
// with nothing ends the wait with nothing.
TEST(WaitForAny, TakesAHeldStopSignalAndSigchldSilently)
{
    const sigset_t signals = stops_and_child();
    const held_signals held(signals);
    ASSERT_EQ(::raise(SIGCHLD), 0);
    EXPECT_EQ(wait_for_any({.signals = &signals, .bound = milliseconds(0)}).stop_signal, 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(wait_for_any({.signals = &signals, .bound = milliseconds(0)}).stop_signal, SIGHUP);
    const wake none = wait_for_any({.signals = &signals, .bound = milliseconds(10)});
    EXPECT_EQ(none.stop_signal, 0);
    EXPECT_EQ(none.error, 0);
    const sigset_t pending = sys::pending_signals();
    EXPECT_EQ(sigismember(&pending, SIGHUP), 0) << "the stop was taken";
}

// Input ends the wait and is told by its ready flag, a stop held meanwhile with it; without
// input the wait lasts its bound.
TEST(WaitForAny, InputEndsTheWaitWithAStopHeldMeanwhile)
{
    const sigset_t signals = stops_and_child();
    const held_signals held(signals);
    const sys::pipe_ends pipe = sys::make_pipe();
    ASSERT_EQ(pipe.error, 0);
    sys::watched_fd output{pipe.read};
    EXPECT_EQ(wait_for_any({.input = {&output, 1}, .bound = milliseconds(10)}).error, 0);
    EXPECT_FALSE(output.ready);
    ASSERT_EQ(::write(pipe.write, "x", 1), 1);
    ASSERT_EQ(::raise(SIGINT), 0);
    const wake woke = wait_for_any({.signals = &signals, .input = {&output, 1}});
    EXPECT_TRUE(output.ready);
    EXPECT_EQ(woke.stop_signal, SIGINT);
    ::close(pipe.read);
    ::close(pipe.write);
}

}  // namespace
}  // namespace njdeck
