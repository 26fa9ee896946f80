// Running ninja, and waiting for it and for the runs it leaves.
#include "runner/ninja_run.h"

#include "recio/sys_process.h"
#include "report/stop_signals.h"
#include "runner/children.h"
#include "runner/safe_folder.h"

#include <csignal>
#include <unistd.h>

namespace njdeck {
namespace {

// Every run that ninja left behind, reparented to njdeck, until none is left.
void wait_for_the_rest()
{
    while (sys::wait_child(-1, true).pid > 0) {
    }
}

// ninja with its standard output on standard error. It gets SIGTERM when njdeck ends, even by
// SIGKILL, and then ends every job it started (each in a process group of its own), so that
// no queued run starts after njdeck is gone.
pid_t start_ninja(const std::vector<std::string>& argv)
{
    std::vector<char*> words = exec_words(argv);
    const sigset_t stops = stop_signal_set();
    sys::program_start start;
    start.program = words.front();
    start.argv = words.data();
    start.output = STDERR_FILENO;
    start.default_signals = &stops;
    start.parent_death_signal = SIGTERM;
    const sys::started started = sys::start_program(start);
    if (started.pid < 0)
        throw io_failure(sys::call_name(started.failed), argv.front(), started.error);
    return started.pid;
}

// ninja's exit status, once it has ended, as a shell tells it.
int reaped_status(pid_t pid, const std::string& ninja)
{
    const sys::child_end ended = sys::wait_child(pid, true);
    if (ended.error != 0)
        throw io_failure("waitpid", ninja, ended.error);
    return shell_status(ended.status);
}

}  // namespace

ninja_end run_ninja(const std::vector<std::string>& argv)
{
    const sigset_t signals = stops_and_child();
    sys::hold_signals(signals);
    // The runs ninja leaves when it is stopped become njdeck's, so that they can be waited
    // for: the table is written when every run has ended.
    static_cast<void>(sys::become_subreaper());
    const pid_t pid = start_ninja(argv);
    ninja_end end;
    for (;;) {
        const wake woke = wait_for_any({.signals = &signals, .child = pid});
        if (woke.stop_signal != 0) {
            if (end.stop_signal == 0)
                end.stop_signal = woke.stop_signal;
            static_cast<void>(sys::send_signal(pid, woke.stop_signal));
        }
        if (woke.error != 0)
            throw io_failure(sys::call_name(woke.failed), argv.front(), woke.error);
        if (woke.child_ended) {
            end.status = reaped_status(pid, argv.front());
            wait_for_the_rest();
            return end;
        }
    }
}

}  // namespace njdeck
