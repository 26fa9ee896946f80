// What njdeck does with the programs it starts (ninja, the job's NJOY, Slurm's commands): the
// words it gives them, the one place where it waits for them and for the stop signals, and
// their end as a shell tells it.
#pragma once

#include "recio/sys.h"

#include <chrono>
#include <csignal>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace njdeck {

// The stop signals (SIGINT, SIGTERM, SIGHUP) and SIGCHLD: held while njdeck or a job waits
// for a child, and taken by wait_for_any.
sigset_t stops_and_child();

// What a wait watches; it ends at the first of them.
struct wait_set {
    // Signals the caller holds (blocked): one that is pending, or comes, is taken.
    const sigset_t* signals = nullptr;
    // A child whose end ends the wait; it is not reaped, so that its process id, and so its
    // process group, stay its own until the caller reaps it. 0: none.
    pid_t child = 0;
    // Descriptors whose input, or end, ends the wait (at most 4); after it, their ready flags
    // say which. While they are watched a signal ends the wait only once it is over.
    std::span<sys::watched_fd> input{};
    // The longest wait; negative: none.
    std::chrono::nanoseconds bound{-1};
};

// How a wait ended: the stop signal taken (0: none; SIGCHLD is taken without a word),
// whether the child has ended; or the call that failed (poll, sigwait or waitpid) and its
// errno.
struct wake {
    int stop_signal = 0;
    bool child_ended = false;
    sys::call failed = sys::call::poll;
    int error = 0;
};

// Waits as the set says: for the input when there is any, else for the signals, within the
// bound; then takes a signal that is pending and looks whether the child has ended. A call
// that fails ends the wait there, with what the steps before it found.
wake wait_for_any(const wait_set& set);

// A stop signal that arrived while the stops were held, taken; 0 for none.
int take_pending_stop();

// How a shell reports a command's end: its exit status, or 128 + the signal that ended it.
int shell_status(int wait_status);

// argv as execv and posix_spawn take it: the words, then a null pointer.
std::vector<char*> exec_words(const std::vector<std::string>& argv);

}  // namespace njdeck
