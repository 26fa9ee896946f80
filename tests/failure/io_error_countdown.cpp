// The countdown of the failing test build of njdeck: its POSIX call layer (src/recio/sys.cpp,
// compiled with NJDECK_SIMULATE_IO_ERRORS) asks here before each call. The N-th call of the
// chosen kind fails with a chosen error number:
//   NJDECK_FAIL_CALL   read, open, write, fstat, ftruncate, close, flock, poll, pread,
//                      readlink, fchown, fchmod, rename, unlink, fstatat, linkat,
//                      flistxattr, fgetxattr, fsetxattr, fremovexattr, readdir,
//                      getxattr, stat, fcntl, symlink, mkdir, rmdir, access, getcwd,
//                      isatty, or the
//                      process calls (src/recio/sys_process.cpp) pipe, fork, execve,
//                      waitpid, kill, prctl, setpgid or sigwait; or
//                      short-write, which makes the N-th write store only the first half of
//                      its bytes, without error; or other-writer, which makes the N-th lock
//                      call find that another writer got in first and left other_writer_bytes
//                      in the file; or other-locker, which makes the N-th lock call find the
//                      file locked by another process, which holds the lock for
//                      other_locker_seconds; or swap-name, which makes the N-th lock
//                      call find that the name it opened was moved aside (to NAME.moved) and
//                      replaced by a symbolic link to NJDECK_SWAP_TARGET, owned by the user
//                      NJDECK_SWAP_OWNER where that is set
//   NJDECK_FAIL_AT     N, counted from 1 over the whole run
//   NJDECK_FAIL_ERRNO  the error number the failing call reports
// Without NJDECK_FAIL_CALL no call fails.
//
// Standard error's line writer has a call layer of its own (src/report/sys_lines.cpp), which
// asks here too; its kinds count the calls on standard error alone:
//   stderr-write, stderr-poll  the N-th write or wait fails with NJDECK_FAIL_ERRNO (which
//                              may be EINTR or EAGAIN: the writer then goes on)
//   stderr-short-write         the N-th write stores only the first half of its bytes
//   stderr-busy                the N-th wait finds standard error taking nothing for
//                              busy_stderr_ms, then taking output again
//   stderr-full                from the N-th wait on, standard error takes nothing
//
// Just before the N-th call of a chosen kind the process may also send itself a stop signal,
// as if it came from outside at that very moment:
//   NJDECK_SIGNAL_CALL  a call kind as above, or stderr: a write to standard error (each line
//                       of a diagnostic, a warning, the stop line and the tally is one), or
//                       stderr-poll: a wait of the line writer on standard error
//   NJDECK_SIGNAL_AT    N, counted from 1 over the whole run for this kind alone
//   NJDECK_SIGNAL       INT, TERM or HUP
// and a second one, counted on its own, with NJDECK_SECOND_SIGNAL_CALL, NJDECK_SECOND_SIGNAL_AT
// and NJDECK_SECOND_SIGNAL. Where both are due before the same call, the first goes first.
//
// Just before the first call of a kind (NJDECK_RUN_BEFORE_CALL) the process may also run a
// shell command (NJDECK_RUN_BEFORE_COMMAND) and wait for it, as if another process did
// that at that very moment.
//
// With NJDECK_CALLS_IN_MODE set to an argument such as --njoy-run, only a process whose first
// argument it is counts its calls, fails one or is sent a signal before one: the jobs of a
// whole --njoy run of the failing build, not the run that plans them and writes the table.
//
// With NJDECK_COUNT_CALLS set to a file name, the build counts its calls of each kind above
// (read to sched_getaffinity) instead, and keeps in that file a line "KIND COUNT" for each kind, in
// that order, rewritten after every call, so that it holds the run's counts however the
// run ends. Counting and failing are meant for runs of their own.
//
// The build links with --wrap=write, so that every write of the program comes through
// __wrap_write; only those to standard error are counted here, the deck writes are counted
// by the call layer.
#include "recio/sys.h"
#include "report/sys_lines.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void* bytes, std::size_t size);

namespace njdeck::sys {
namespace {

struct injection {
    std::string_view call;
    long at = 0;
    int error = 0;
};

std::string_view setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

long number_setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

const injection& chosen()
{
    static const injection choice{setting("NJDECK_FAIL_CALL"), number_setting("NJDECK_FAIL_AT"),
                                  static_cast<int>(number_setting("NJDECK_FAIL_ERRNO"))};
    return choice;
}

// The number of call kinds, the last being sched_getaffinity.
constexpr std::size_t call_kinds = static_cast<std::size_t>(call::sched_getaffinity) + 1;

// Long enough for a test to stop the run while it waits for the lock.
constexpr unsigned other_locker_seconds = 5;

// Longer than any deck of the failure tests.
constexpr std::size_t other_writer_bytes = 5000;

long calls_counted = 0;

// Counts a call of this kind; true when it is the one chosen to fail.
bool fails_now(std::string_view name)
{
    if (name != chosen().call)
        return false;
    return ++calls_counted == chosen().at;
}

int signal_number(std::string_view name)
{
    if (name == "INT")
        return SIGINT;
    if (name == "TERM")
        return SIGTERM;
    if (name == "HUP")
        return SIGHUP;
    return 0;
}

// A stop signal due before the N-th call of one kind, with its own count of those calls.
struct signal_injection {
    std::string_view call;
    long at = 0;
    int signal = 0;
    long calls_counted = 0;

    signal_injection(const char* call_setting, const char* at_setting, const char* signal_setting)
        : call(setting(call_setting)), at(number_setting(at_setting)),
          signal(signal_number(setting(signal_setting)))
    {
    }

    // Counts a call of this kind; sends the signal when it is the one chosen.
    void before(std::string_view name)
    {
        if (name == call && ++calls_counted == at && signal != 0)
            ::kill(::getpid(), signal);
    }
};

std::array<signal_injection, 2>& signals_chosen()
{
    static std::array<signal_injection, 2> choice{
        signal_injection{"NJDECK_SIGNAL_CALL", "NJDECK_SIGNAL_AT", "NJDECK_SIGNAL"},
        signal_injection{"NJDECK_SECOND_SIGNAL_CALL", "NJDECK_SECOND_SIGNAL_AT",
                         "NJDECK_SECOND_SIGNAL"}};
    return choice;
}

void signals_before(std::string_view name)
{
    for (signal_injection& injection : signals_chosen())
        injection.before(name);
}

void command_before(std::string_view name)
{
    static bool done = false;
    const char* command = std::getenv("NJDECK_RUN_BEFORE_COMMAND");
    if (done || command == nullptr || name != setting("NJDECK_RUN_BEFORE_CALL"))
        return;
    done = true;
    if (std::system(command) != 0)
        std::abort();
}

// The counts of the counting mode, and the file that holds them.
class call_counter {
public:
    call_counter()
    {
        if (const char* path = std::getenv("NJDECK_COUNT_CALLS"))
            fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    call_counter(const call_counter&) = delete;
    call_counter& operator=(const call_counter&) = delete;
    ~call_counter() = default;

    // Counts a call; each count only grows, so the new text covers the old one whole.
    void count(call kind)
    {
        if (fd_ < 0)
            return;
        ++counts_.at(static_cast<std::size_t>(kind));
        std::string text;
        for (std::size_t i = 0; i < call_kinds; ++i)
            text += std::string(call_name(static_cast<call>(i))) + " " + std::to_string(counts_.at(i)) + "\n";
        if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            std::abort();
    }

private:
    int fd_ = -1;
    std::array<long, call_kinds> counts_{};
};

void count_call(call kind)
{
    static call_counter counter;
    counter.count(kind);
}

}  // namespace

// Whether this process is the one whose calls count: with NJDECK_CALLS_IN_MODE set (to
// --njoy-run, say), only a process started with that first argument counts, fails or is
// signalled, so that a whole --njoy run of the failing build fails calls of its jobs alone.
bool in_chosen_mode()
{
    static const bool chosen_mode = [] {
        const std::string_view mode = setting("NJDECK_CALLS_IN_MODE");
        if (mode.empty())
            return true;
        const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        std::array<char, 4096> words{};
        const ssize_t got = fd < 0 ? -1 : ::read(fd, words.data(), words.size() - 1);
        if (fd >= 0)
            ::close(fd);
        if (got <= 0)
            return false;
        const std::string_view program(words.data());
        const std::string_view first(words.data() + program.size() + 1);
        return first == mode;
    }();
    return chosen_mode;
}

int simulated_error(call kind)
{
    if (!in_chosen_mode())
        return 0;
    const std::string_view name = call_name(kind);
    count_call(kind);
    signals_before(name);
    command_before(name);
    return fails_now(name) ? chosen().error : 0;
}

std::size_t simulated_write_size(std::size_t size)
{
    return fails_now("short-write") ? size / 2 : size;
}

// Another process opens the same file anew (the lock belongs to its own open file) and
// holds its lock for a while; this process goes on once that lock is taken.
void lock_from_another_process(int fd)
{
    int ready[2];
    if (::pipe(ready) != 0)
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
        std::abort();
    if (::fork() == 0) {
        if (::flock(own, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
            ::_exit(1);
        ::sleep(other_locker_seconds);
        ::_exit(0);
    }
    ::close(own);
    char taken = 0;
    if (::read(ready[0], &taken, 1) != 1)
        std::abort();
    ::close(ready[0]);
    ::close(ready[1]);
}

// Another user's move: the locked file's name now holds a link.
void swap_name(int fd)
{
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(own.c_str(), path, sizeof path - 1);
    if (length < 0)
        std::abort();
    path[length] = '\0';
    const std::string moved = std::string(path) + ".moved";
    const char* target = std::getenv("NJDECK_SWAP_TARGET");
    if (target == nullptr || ::rename(path, moved.c_str()) != 0 || ::symlink(target, path) != 0)
        std::abort();
    if (const long owner = number_setting("NJDECK_SWAP_OWNER"); owner != 0 &&
        ::lchown(path, static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0)
        std::abort();
}

void simulate_other_writer(int fd)
{
    if (fails_now("swap-name")) {
        swap_name(fd);
        return;
    }
    if (fails_now("other-locker")) {
        lock_from_another_process(fd);
        return;
    }
    if (!fails_now("other-writer"))
        return;
    const std::string bytes(other_writer_bytes, 'o');
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

}  // namespace njdeck::sys

namespace njdeck::sys_lines {
namespace {

// Well within the bound of a stop's lines.
constexpr int busy_stderr_ms = 300;

}  // namespace

int simulated_error(call kind, int fd)
{
    if (fd != STDERR_FILENO)
        return 0;
    if (kind == call::poll)
        sys::signals_before("stderr-poll");
    return sys::fails_now(kind == call::write ? "stderr-write" : "stderr-poll")
               ? sys::chosen().error
               : 0;
}

std::size_t simulated_write_size(int fd, std::size_t size)
{
    return fd == STDERR_FILENO && sys::fails_now("stderr-short-write") ? size / 2 : size;
}

int simulated_stall_ms(int fd)
{
    static bool full = false;
    if (fd != STDERR_FILENO)
        return 0;
    if (sys::fails_now("stderr-busy"))
        return busy_stderr_ms;
    full = full || sys::fails_now("stderr-full");
    return full ? -1 : 0;
}

}  // namespace njdeck::sys_lines

extern "C" ssize_t __wrap_write(int fd, const void* bytes, std::size_t size)
{
    if (fd == STDERR_FILENO)
        njdeck::sys::signals_before("stderr");
    return __real_write(fd, bytes, size);
}
