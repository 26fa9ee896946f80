// The process calls of a --njoy run: starting programs, waiting for them, signals.
#include "recio/sys_process.h"
#include "recio/sys_internal.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck::sys {
namespace {

int outcome(int result) { return result == 0 ? 0 : errno; }

// What the child sends back when a step before its exec failed: the step and its errno.
struct child_failure {
    call step = call::execve;
    int error = 0;
};

// The errors the test build chose for the child's steps, asked in the parent, where the
// countdown is; in the child each takes the place of its step's own outcome.
struct chosen_errors {
    int setpgid = 0;
    int prctl = 0;
    int execve = 0;
};

[[noreturn]] void child_fails(int report, call step, int error)
{
    const child_failure failure{step, error};
    // A report that cannot be written whole leaves the parent a short read, which it takes
    // as an exec failure too.
    if (::write(report, &failure, sizeof failure) != static_cast<ssize_t>(sizeof failure))
        ::_exit(126);
    ::_exit(127);
}

void put_descriptor(int report, int from, int to)
{
    if (from >= 0 && from != to && ::dup2(from, to) < 0)
        child_fails(report, call::execve, errno);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const program_start& start, char* const* environment,
                                 int report, pid_t parent, const chosen_errors& chosen)
{
    if (start.own_group) {
        const int error = chosen.setpgid != 0 ? chosen.setpgid : outcome(::setpgid(0, 0));
        if (error != 0)
            child_fails(report, call::setpgid, error);
    }
    if (start.parent_death_signal != 0) {
        const int error = chosen.prctl != 0
                              ? chosen.prctl
                              : outcome(::prctl(PR_SET_PDEATHSIG, start.parent_death_signal));
        if (error != 0)
            child_fails(report, call::prctl, error);
        // The parent may have ended before the signal was asked for: then it never comes.
        if (::getppid() != parent)
            ::_exit(128 + start.parent_death_signal);
    }
    if (start.default_signals != nullptr)
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(start.default_signals, s) == 1)
                static_cast<void>(::signal(s, SIG_DFL));
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.folder >= 0 && ::fchdir(start.folder) != 0)
        child_fails(report, call::execve, errno);
    put_descriptor(report, start.input, STDIN_FILENO);
    put_descriptor(report, start.output, STDOUT_FILENO);
    put_descriptor(report, start.errors, STDERR_FILENO);
    if (chosen.execve != 0)
        child_fails(report, call::execve, chosen.execve);
    ::execve(start.program, start.argv, environment);
    child_fails(report, call::execve, errno);
}

// This process's environment with the setting in place of its name's own, made before the
// fork (the child may not allocate).
std::vector<char*> environment_with(const char* setting)
{
    std::vector<char*> words;
    const std::string_view name(setting, std::string_view(setting).find('=') + 1);
    for (char** word = environ; *word != nullptr; ++word)
        if (!std::string_view(*word).starts_with(name))
            words.push_back(*word);
    words.push_back(const_cast<char*>(setting));
    words.push_back(nullptr);
    return words;
}

// The child's report: nothing when its exec was done (the pipe closed on exec).
started report_of(pid_t pid, int report)
{
    child_failure failure;
    const ssize_t got = retried([&] { return ::read(report, &failure, sizeof failure); });
    if (got == 0)
        return {pid, call::execve, 0};
    int wait_status = 0;
    static_cast<void>(retried([&] { return ::waitpid(pid, &wait_status, 0); }));
    if (got != static_cast<ssize_t>(sizeof failure))
        return {-1, call::execve, got < 0 ? errno : EIO};
    return {-1, failure.step, failure.error};
}

}  // namespace

pipe_ends make_pipe()
{
    if (const int error = simulated_error(call::pipe); error != 0)
        return {.error = error};
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        return {.error = errno};
    return {ends[0], ends[1], 0};
}

started start_program(const program_start& start)
{
    if (const int error = simulated_error(call::fork); error != 0)
        return {-1, call::fork, error};
    const chosen_errors chosen{start.own_group ? simulated_error(call::setpgid) : 0,
                               start.parent_death_signal != 0 ? simulated_error(call::prctl) : 0,
                               simulated_error(call::execve)};
    std::vector<char*> setting;
    if (start.setting != nullptr)
        setting = environment_with(start.setting);
    std::array<int, 2> report{-1, -1};
    if (::pipe2(report.data(), O_CLOEXEC) != 0)
        return {-1, call::fork, errno};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        become_program(start, start.setting != nullptr ? setting.data() : environ, report[1],
                       parent, chosen);
    }
    const int fork_error = pid < 0 ? errno : 0;
    ::close(report[1]);
    const started result = pid < 0 ? started{-1, call::fork, fork_error} : report_of(pid, report[0]);
    ::close(report[0]);
    return result;
}

child_end wait_child(pid_t pid, bool block)
{
    if (const int error = simulated_error(call::waitpid); error != 0)
        return {.error = error};
    int wait_status = 0;
    rusage usage{};
    const pid_t ended =
        retried([&] { return ::wait4(pid, &wait_status, block ? 0 : WNOHANG, &usage); });
    if (ended < 0)
        return {.error = errno};
    // ru_maxrss is in KiB.
    const auto peak = ended > 0 ? static_cast<std::uint64_t>(usage.ru_maxrss) * 1024 : 0;
    return {ended, wait_status, 0, peak};
}

child_end peek_child(pid_t pid)
{
    if (const int error = simulated_error(call::waitpid); error != 0)
        return {.error = error};
    siginfo_t info{};
    if (retried([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT); }) < 0)
        return {.error = errno};
    return {info.si_pid, 0, 0};
}

processor_count usable_processors()
{
    if (const int error = simulated_error(call::sched_getaffinity); error != 0)
        return {0, error};
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return {0, errno};
    return {static_cast<unsigned>(std::max(CPU_COUNT(&set), 1)), 0};
}

pid_t own_process_id() { return ::getpid(); }

pid_t parent_process_id() { return ::getppid(); }

int send_signal(pid_t pid, int signal_number)
{
    if (const int error = simulated_error(call::kill); error != 0)
        return error;
    return outcome(::kill(pid, signal_number));
}

int become_subreaper()
{
    if (const int error = simulated_error(call::prctl); error != 0)
        return error;
    return outcome(::prctl(PR_SET_CHILD_SUBREAPER, 1));
}

int take_signal(const sigset_t& signals, long long wait_ns, int& taken)
{
    taken = 0;
    if (const int error = simulated_error(call::sigwait); error != 0)
        return error;
    int got = 0;
    if (wait_ns < 0) {
        got = retried([&] { return ::sigwaitinfo(&signals, nullptr); });
    } else {
        const timespec bound{static_cast<time_t>(wait_ns / 1'000'000'000),
                             static_cast<long>(wait_ns % 1'000'000'000)};
        got = ::sigtimedwait(&signals, nullptr, &bound);
    }
    if (got > 0) {
        taken = got;
        return 0;
    }
    return errno == EAGAIN || errno == EINTR ? 0 : errno;
}

void hold_signals(const sigset_t& signals, sigset_t* before)
{
    ::sigprocmask(SIG_BLOCK, &signals, before);
}

void release_signals(const sigset_t& signals) { ::sigprocmask(SIG_UNBLOCK, &signals, nullptr); }

void set_signal_mask(const sigset_t& mask) { ::sigprocmask(SIG_SETMASK, &mask, nullptr); }

sigset_t pending_signals()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return pending;
}

void end_at_once(int status) { ::_exit(status); }

}  // namespace njdeck::sys
