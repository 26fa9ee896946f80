// The process calls of a --njoy run, on the same seam as the file calls (recio/sys.h): the
// programs it starts (ninja, the per-deck job's NJOY, Slurm's commands), the waits for them,
// the signals sent to them and the signal masks and waits of the processes that run them.
// Each call retries EINTR where a retry is what the caller wants, and reports errno instead
// of -1; the fault-injecting test build can fail each one (its kinds are in sys::call).
#pragma once

#include "recio/sys.h"

#include <csignal>
#include <cstdint>
#include <sys/types.h>

namespace njdeck::sys {

// Both ends of a pipe, each closed on exec (pipe2 with O_CLOEXEC).
struct pipe_ends {
    int read = -1;
    int write = -1;
    int error = 0;  // errno, or 0
};
pipe_ends make_pipe();

// What a program is started with.
struct program_start {
    const char* program = nullptr;        // an absolute path
    char* const* argv = nullptr;          // the words, then a null pointer
    const char* setting = nullptr;        // "NAME=value" in this process's environment, in
                                          // place of NAME's own; nullptr: the environment as it is
    int folder = -1;                      // the child's working folder; -1: this one's
    int input = -1;                       // descriptors put at 0, 1 and 2; -1: as they are
    int output = -1;
    int errors = -1;
    const sigset_t* default_signals = nullptr;  // given their default action in the child
    bool own_group = false;               // in a process group of its own, led by itself
                                          // (made before start_program returns)
    int parent_death_signal = 0;          // sent to it when this process ends; 0: none
};

// A program started, or the call that failed (fork, or a step of the child before its exec
// was done: setpgid, prctl, the folder, the descriptors, execve) with its errno.
struct started {
    pid_t pid = -1;
    call failed = call::fork;
    int error = 0;
};

// fork; the child empties its signal mask, gives default_signals their default action, takes
// the settings of start and execs the program. A failure of the child before its exec comes
// back through a pipe closed on exec: the child has then ended and been reaped, and started
// names the call and its errno. When parent_death_signal is given and this process has ended
// before the child could ask for the signal, the child ends at once.
started start_program(const program_start& start);

// How a child ended (pid > 0), or that it is still running (pid 0).
struct child_end {
    pid_t pid = 0;
    int status = 0;  // the wait status
    int error = 0;   // errno, or 0
    // The peak resident memory of the child, or of its descendants that it waited for,
    // whichever is larger (wait4's usage); 0 while it runs.
    std::uint64_t peak_memory_bytes = 0;
};
// wait4 for the child (-1: any child), waiting for its end or, when block is false, not.
child_end wait_child(pid_t pid, bool block);
// Whether the child has ended (pid > 0; no status), without reaping it (waitid with
// WNOWAIT): its process id, and so its process group, are not given to another process
// until wait_child reaps it.
child_end peek_child(pid_t pid);

// This process's id and its parent's (getpid, getppid), which cannot fail.
pid_t own_process_id();
pid_t parent_process_id();

// The processors this process may run on (sched_getaffinity: taskset and a scheduler's
// allocation narrow it), at least 1 when error is 0.
struct processor_count {
    unsigned count = 0;
    int error = 0;  // errno, or 0
};
processor_count usable_processors();

// kill: a negative pid names the process group -pid. Returns errno, or 0.
int send_signal(pid_t pid, int signal_number);
// Makes this process the reaper of the orphans of its descendants (PR_SET_CHILD_SUBREAPER).
int become_subreaper();

// Takes one of the signals (held in the mask) that is pending, waiting up to wait_ns for one
// (wait_ns < 0: until one comes); taken is the signal, 0 when none came. A wait that another
// signal cuts short returns with none taken. Returns errno, or 0.
int take_signal(const sigset_t& signals, long long wait_ns, int& taken);

// The signal mask (sigprocmask): the signals held, added to it; released from it; set whole.
void hold_signals(const sigset_t& signals, sigset_t* before = nullptr);
void release_signals(const sigset_t& signals);
void set_signal_mask(const sigset_t& mask);
// The signals held and pending now.
sigset_t pending_signals();

// Ends this process at once with the status (_exit).
[[noreturn]] void end_at_once(int status);

}  // namespace njdeck::sys
