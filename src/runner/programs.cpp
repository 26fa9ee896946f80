// The programs a --njoy run needs and the running of ninja.
#include "runner/programs.h"

#include "report/stop_signals.h"
#include "runner/safe_folder.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "text/text_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace njdeck {
namespace {

bool is_executable_file(const std::string& path)
{
    return time_of(path).exists && sys::may_execute(path.c_str()) == 0;
}

// The memory the kernel could give new programs without swapping (MemAvailable, which counts
// the page cache it can drop), in bytes; 0 when it cannot be read.
std::uint64_t available_memory()
{
    const sys::open_result opened = sys::open_for_reading("/proc/meminfo");
    if (opened.error != 0)
        return 0;
    const sys::owned_fd info(opened.fd);
    // The field stands near the top: the first block of the file holds it.
    std::array<char, 4096> text{};
    const sys::io_result got = sys::read(info.get(), text.data(), text.size());
    if (got.error != 0)
        return 0;
    constexpr std::string_view field = "MemAvailable:";
    std::string_view rest(text.data(), got.bytes);
    while (!rest.empty()) {
        const std::string_view line = take_line(rest);
        if (!line.starts_with(field))
            continue;
        const std::size_t digits = line.find_first_not_of(' ', field.size());
        unsigned long long kib = 0;
        if (digits != std::string_view::npos)
            std::from_chars(line.data() + digits, line.data() + line.size(), kib);
        return static_cast<std::uint64_t>(kib) * 1024;
    }
    return 0;
}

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

// The NJOY setting when it is set and not empty; nullptr otherwise.
const char* njoy_setting()
{
    const char* given = std::getenv("NJOY");
    return given != nullptr && *given != '\0' ? given : nullptr;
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
    std::string path;
    if (const int error = sys::current_folder(path); error != 0)
        throw io_failure("getcwd", ".", error);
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
    const char* given = njoy_setting();
    return given != nullptr ? given : "njoy";
}

std::optional<std::string_view> why_njoy_is_no_program()
{
    const char* given = njoy_setting();
    if (given == nullptr)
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
    const int error = sys::link_target_at(sys::working_folder, "/proc/self/exe", path, sizeof path);
    if (error != 0 || path[0] == '\0')
        throw io_failure("readlink", "/proc/self/exe", error != 0 ? error : ENOENT);
    return path;
}

unsigned default_jobs(std::uint64_t largest_memory_bytes)
{
    // The processors this process may use, not all the machine's: under taskset or a
    // scheduler's allocation the rest belong to others.
    const sys::processor_count usable = sys::usable_processors();
    const unsigned cores = usable.error == 0 ? usable.count : std::thread::hardware_concurrency();
    auto jobs = static_cast<std::uint64_t>(std::max(cores, 1U));
    const std::uint64_t available = available_memory();
    if (available > 0 && largest_memory_bytes > 0)
        jobs = std::min(jobs, std::max<std::uint64_t>(available / largest_memory_bytes, 1));
    return static_cast<unsigned>(jobs);
}

int take_pending_stop()
{
    const sigset_t stops = stop_signal_set();
    int got = 0;
    static_cast<void>(sys::take_signal(stops, 0, got));
    return got;
}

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
        const sys::child_end ended = sys::wait_child(pid, false);
        if (ended.error != 0)
            throw io_failure("waitpid", argv.front(), ended.error);
        if (ended.pid == pid) {
            end.status = shell_status(ended.status);
            wait_for_the_rest();
            return end;
        }
        int got = 0;
        if (const int error = sys::take_signal(signals, -1, got); error != 0)
            throw io_failure("sigwait", argv.front(), error);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            if (end.stop_signal == 0)
                end.stop_signal = got;
            static_cast<void>(sys::send_signal(pid, got));
        }
    }
}

}  // namespace njdeck
