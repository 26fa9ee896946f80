#include "runner/slurm_run.h"

#include "report/stop_signals.h"
#include "runner/programs.h"
#include "runner/text_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck {

namespace {

constexpr std::array<std::string_view, 11> final_states = {
    "COMPLETED", "CANCELLED", "FAILED",       "TIMEOUT",     "NODE_FAIL", "PREEMPTED",
    "BOOT_FAIL", "DEADLINE",  "OUT_OF_MEMORY", "SPECIAL_EXIT", "REVOKED"};

// How often the status files are looked at, and how many of those looks between two squeue
// calls (a cluster's controller is asked at most every few seconds).
constexpr auto look_interval = std::chrono::seconds(1);
constexpr int looks_per_squeue = 3;
// How long squeue may keep failing before the waiting gives up.
constexpr int most_failed_squeues = 100;

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) {
            return parts;
        }
        at = end + 1;
    }
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    each_line(text, [&](std::string_view line) {
        if (!line.empty())
            lines.push_back(line);
        return true;
    });
    return lines;
}

long task_number(std::string_view text)
{
    long number = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() ? number : -1;
}

std::string first_line(std::string_view text)
{
    const std::vector<std::string_view> lines = lines_of(text);
    return lines.empty() ? std::string() : std::string(lines.front());
}

void close_both(std::array<int, 2>& pipe_ends)
{
    for (int& fd : pipe_ends) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

// Reads both pipes to their ends.
void drain(int out_fd, int err_fd, command_output& result)
{
    std::array<pollfd, 2> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> into = {&result.out, &result.err};
    int open_ends = 2;
    std::array<char, 4096> buffer{};
    while (open_ends > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_ends;
            }
        }
    }
}

std::string job_list(const std::vector<submitted_array>& arrays)
{
    std::string jobs;
    for (const submitted_array& submitted : arrays) {
        jobs += (jobs.empty() ? "" : ",") + submitted.job;
    }
    return jobs;
}

// The rows of the tasks listed, with their states.
std::vector<std::pair<std::size_t, std::string>> rows_of(
    const std::vector<submitted_array>& arrays, const std::vector<task_state>& tasks)
{
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (const task_state& task : tasks) {
        for (const submitted_array& submitted : arrays) {
            if (submitted.job == task.job && task.task >= 0 &&
                static_cast<std::size_t>(task.task) < submitted.array.tasks) {
                rows.emplace_back(submitted.array.first_row + static_cast<std::size_t>(task.task),
                                  task.state);
            }
        }
    }
    return rows;
}

// squeue's view of every task of the arrays, finished ones too while the controller keeps
// them; nothing when squeue fails, an empty list when the controller has forgotten them all.
std::optional<std::vector<task_state>> squeue_tasks(const std::vector<submitted_array>& arrays)
{
    const command_output listed = run_command(
        {"squeue", "--noheader", "--array", "--states=all", "--jobs=" + job_list(arrays),
         "--format=%F|%K|%T"});
    if (listed.status == 0) {
        return parse_squeue(listed.out);
    }
    if (listed.err.find("Invalid job id") != std::string::npos) {
        return std::vector<task_state>{};
    }
    return std::nullopt;
}

std::vector<task_state> sacct_tasks(const std::vector<submitted_array>& arrays)
{
    const command_output listed =
        run_command({"sacct", "--noheader", "--parsable2", "--allocations",
                     "--jobs=" + job_list(arrays), "--format=JobID,State"});
    return listed.status == 0 ? parse_sacct(listed.out) : std::vector<task_state>{};
}

// Waits one look interval for a stop signal; returns it, or 0.
int stop_signal_within(std::chrono::nanoseconds interval, const sigset_t& stops)
{
    const timespec wait{static_cast<time_t>(interval.count() / 1'000'000'000),
                        static_cast<long>(interval.count() % 1'000'000'000)};
    const int got = ::sigtimedwait(&stops, nullptr, &wait);
    return got > 0 ? got : 0;
}

}  // namespace

command_output run_command(const std::vector<std::string>& argv)
{
    command_output result;
    std::array<int, 2> out_pipe = {-1, -1};
    std::array<int, 2> err_pipe = {-1, -1};
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        close_both(out_pipe);
        close_both(err_pipe);
        result.status = 127;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // The command gets the stop signals as they were at this program's start: not blocked,
    // and with their default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    const sigset_t stops = stop_signal_set();
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> words = exec_words(argv);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, words[0], &actions, &attributes, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned == 0) {
        drain(out_pipe[0], err_pipe[0], result);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (spawned != 0) {
        result.status = 127;
        result.err = argv[0] + ": cannot be run";
        return result;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = shell_status(status);
    return result;
}

std::optional<std::string> parsable_job_id(std::string_view out)
{
    const std::string line = first_line(out);
    const std::string id = line.substr(0, line.find(';'));
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return id;
}

std::vector<task_state> parse_squeue(std::string_view out)
{
    std::vector<task_state> tasks;
    for (const std::string_view line : lines_of(out)) {
        const std::vector<std::string_view> fields = split(line, '|');
        if (fields.size() == 3) {
            tasks.push_back({std::string(fields[0]), task_number(fields[1]), std::string(fields[2])});
        }
    }
    return tasks;
}

std::vector<task_state> parse_sacct(std::string_view out)
{
    std::vector<task_state> tasks;
    for (const std::string_view line : lines_of(out)) {
        const std::vector<std::string_view> fields = split(line, '|');
        if (fields.size() != 2) {
            continue;
        }
        const std::size_t underscore = fields[0].find('_');
        if (underscore == std::string_view::npos) {
            continue;
        }
        const std::string_view state = fields[1].substr(0, fields[1].find(' '));
        tasks.push_back({std::string(fields[0].substr(0, underscore)),
                         task_number(fields[0].substr(underscore + 1)), std::string(state)});
    }
    return tasks;
}

std::vector<std::string> jobs_from_folder(std::string_view out, std::string_view folder)
{
    std::vector<std::string> jobs;
    for (const std::string_view line : lines_of(out)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || line.substr(blank + 1) != folder)
            continue;
        const std::string job(line.substr(0, std::min(blank, line.find('_'))));
        if (std::find(jobs.begin(), jobs.end(), job) == jobs.end())
            jobs.push_back(job);
    }
    return jobs;
}

std::vector<std::string> earlier_submissions(const std::string& folder)
{
    const command_output listed =
        run_command({"squeue", "--me", "-h", "-n", "njdeck", "-o", "%i %Z"});
    if (listed.status != 0) {
        const std::string why = first_line(listed.err);
        throw slurm_failure(why.empty() ? "squeue failed" : why);
    }
    return jobs_from_folder(listed.out, folder);
}

bool is_final_state(std::string_view state)
{
    return std::find(final_states.begin(), final_states.end(), state) != final_states.end();
}

std::optional<stopped_task> stopped_by_slurm(std::string_view state)
{
    const std::string message = "Slurm: " + std::string(state);
    if (state == "CANCELLED" || state == "TIMEOUT" || state == "PREEMPTED" ||
        state == "DEADLINE") {
        return stopped_task{"killed by SIGTERM", message};
    }
    if (state == "OUT_OF_MEMORY" || state == "NODE_FAIL" || state == "BOOT_FAIL") {
        return stopped_task{"killed by SIGKILL", message};
    }
    return std::nullopt;
}

cluster_config read_cluster_config()
{
    cluster_config cluster;
    const command_output config = run_command({"scontrol", "show", "config"});
    if (config.status != 0) {
        return cluster;
    }
    cluster.max_array_size = max_array_size_of(config.out).value_or(default_max_array_size);
    const std::optional<std::string_view> accounting =
        config_value(config.out, "AccountingStorageType");
    cluster.accounting = accounting && *accounting != "accounting_storage/none";
    return cluster;
}

std::vector<submitted_array> submit_arrays(const slurm_plan& plan, const slurm_settings& settings)
{
    std::vector<submitted_array> submitted;
    for (const slurm_array& array : plan.arrays) {
        std::vector<std::string> command = {"sbatch", "--parsable"};
        if (settings.jobs && !submitted.empty()) {
            command.push_back("--dependency=afterany:" + submitted.back().job);
        }
        const std::vector<std::string> words = sbatch_arguments(array, settings);
        command.insert(command.end(), words.begin(), words.end());
        const command_output result = run_command(command);
        const std::optional<std::string> job = parsable_job_id(result.out);
        if (result.status != 0 || !job) {
            cancel_arrays(submitted);
            const std::string why = first_line(result.err);
            throw slurm_failure(why.empty() ? "sbatch gave no job id" : why);
        }
        submitted.push_back({array, *job});
    }
    return submitted;
}

void cancel_arrays(const std::vector<submitted_array>& arrays)
{
    if (!arrays.empty()) {
        static_cast<void>(run_command({"scancel", job_list(arrays)}));
    }
}

waited wait_for_arrays(const slurm_plan& plan, const std::vector<submitted_array>& arrays,
                       const cluster_config& cluster,
                       const std::function<bool(std::size_t row)>& finished,
                       const std::function<void(std::size_t done, std::size_t all)>& progress)
{
    waited result;
    const sigset_t stops = stop_signal_set();
    const std::size_t all = plan.rows.size();
    std::vector<bool> done(all, false);
    std::size_t done_count = 0;
    int failed_squeues = 0;
    progress(0, all);
    for (int look = 1;; ++look) {
        if (const int stop = stop_signal_within(look_interval, stops); stop != 0 && result.stop_signal == 0) {
            result.stop_signal = stop;
            cancel_arrays(arrays);
        }
        const std::size_t before = done_count;
        for (std::size_t row = 0; row < all; ++row) {
            if (!done[row] && finished(row)) {
                done[row] = true;
                ++done_count;
            }
        }
        if (done_count != before) {
            progress(done_count, all);
        }
        if (done_count == all) {
            return result;
        }
        if (look % looks_per_squeue != 0 && result.stop_signal == 0) {
            continue;
        }
        const std::optional<std::vector<task_state>> tasks = squeue_tasks(arrays);
        if (!tasks) {
            if (++failed_squeues >= most_failed_squeues) {
                throw slurm_failure("squeue keeps failing; the jobs " + job_list(arrays) +
                                    " may still run");
            }
            continue;
        }
        failed_squeues = 0;
        if (std::any_of(tasks->begin(), tasks->end(),
                        [](const task_state& task) { return !is_final_state(task.state); })) {
            continue;
        }
        // Every task has ended; a status file written at the very end is still counted.
        std::vector<std::pair<std::size_t, std::string>> states = rows_of(arrays, *tasks);
        if (cluster.accounting) {
            const std::vector<std::pair<std::size_t, std::string>> more =
                rows_of(arrays, sacct_tasks(arrays));
            states.insert(states.end(), more.begin(), more.end());
        }
        for (std::size_t row = 0; row < all; ++row) {
            if (done[row] || finished(row)) {
                continue;
            }
            const auto known = std::find_if(states.begin(), states.end(),
                                            [row](const auto& state) { return state.first == row; });
            result.unfinished.emplace_back(row, known == states.end() ? std::string() : known->second);
        }
        return result;
    }
}

}  // namespace njdeck
