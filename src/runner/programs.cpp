// The programs a --njoy run needs and the running of ninja.
#include "runner/programs.h"

#include "recio/sys.h"
#include "report/stop_signals.h"
#include "runner/safe_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck {
namespace {

bool is_executable_file(const std::string& path)
{
    return time_of(path).exists && ::access(path.c_str(), X_OK) == 0;
}

// The memory the kernel could give new programs without swapping (MemAvailable, which counts
// the page cache it can drop), in bytes; 0 when it cannot be read.
std::uint64_t available_memory()
{
    std::FILE* info = std::fopen("/proc/meminfo", "re");
    if (info == nullptr)
        return 0;
    constexpr std::string_view field = "MemAvailable:";
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::string_view(line).starts_with(field)) {
            kib = std::strtoull(line + field.size(), nullptr, 10);
            break;
        }
    }
    static_cast<void>(std::fclose(info));
    return static_cast<std::uint64_t>(kib) * 1024;
}

// Every run that ninja left behind, reparented to njdeck, until none is left.
void wait_for_the_rest()
{
    int wait_status = 0;
    pid_t ended = 0;
    do
        ended = ::waitpid(-1, &wait_status, 0);
    while (ended > 0 || (ended < 0 && errno == EINTR));
}

}  // namespace

sigset_t stops_and_child()
{
    sigset_t set = stop_signal_set();
    sigaddset(&set, SIGCHLD);
    return set;
}

int shell_status(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::vector<char*> exec_words(const std::vector<std::string>& argv)
{
    std::vector<char*> words(argv.size() + 1, nullptr);
    std::transform(argv.begin(), argv.end(), words.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    return words;
}

std::string current_folder()
{
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr)
        throw io_failure("getcwd", ".", errno);
    return path;
}

std::optional<std::string> find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        const std::string path = name.front() == '/' ? name : current_folder() + "/" + name;
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            const std::string path = std::string(folder) + "/" + name;
            if (is_executable_file(path))
                return path;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string njoy_name()
{
    const char* given = std::getenv("NJOY");
    return given != nullptr && *given != '\0' ? given : "njoy";
}

std::optional<std::string_view> why_njoy_is_no_program()
{
    const char* given = std::getenv("NJOY");
    if (given == nullptr || *given == '\0')
        return std::nullopt;
    const std::string name = given;
    if (name.find('/') == std::string::npos)
        return "is no program on the PATH";
    const sys::file_status found = sys::status_of_path(name.c_str());
    if (found.error != 0)
        return "names no file";
    return found.kind == sys::file_kind::directory ? "is a folder" : "is not executable";
}

std::string own_program()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw io_failure("readlink", "/proc/self/exe", errno);
    return {path, static_cast<std::size_t>(length)};
}

unsigned default_jobs(std::uint64_t largest_memory_bytes)
{
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    auto jobs = static_cast<std::uint64_t>(std::max(cores, 1L));
    const std::uint64_t available = available_memory();
    if (available > 0 && largest_memory_bytes > 0)
        jobs = std::min(jobs, std::max<std::uint64_t>(available / largest_memory_bytes, 1));
    return static_cast<unsigned>(jobs);
}

int take_pending_stop()
{
    const sigset_t stops = stop_signal_set();
    const timespec now{0, 0};
    const int got = ::sigtimedwait(&stops, nullptr, &now);
    return got > 0 ? got : 0;
}

ninja_end run_ninja(const std::vector<std::string>& argv)
{
    const sigset_t signals = stops_and_child();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &signals, &before);
    // The runs ninja leaves when it is stopped become njdeck's, so that they can be waited
    // for: the table is written when every run has ended.
    static_cast<void>(::prctl(PR_SET_CHILD_SUBREAPER, 1));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw io_failure("fork", argv.front(), errno);
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        for (const int s : stop_signals)
            static_cast<void>(::signal(s, SIG_DFL));
        std::vector<char*> words = exec_words(argv);
        if (::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
            ::execv(words.front(), words.data());
        ::_exit(127);
    }
    ninja_end end;
    for (;;) {
        int wait_status = 0;
        if (::waitpid(pid, &wait_status, WNOHANG) == pid) {
            end.status = shell_status(wait_status);
            wait_for_the_rest();
            return end;
        }
        siginfo_t info{};
        const int got = ::sigwaitinfo(&signals, &info);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            if (end.stop_signal == 0)
                end.stop_signal = got;
            ::kill(pid, got);
        }
    }
}

}  // namespace njdeck
