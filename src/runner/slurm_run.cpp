// Slurm's commands as njdeck runs them: the arrays submitted, cancelled and followed.
#include "runner/slurm_run.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "report/stop_signals.h"
#include "runner/children.h"
#include "runner/programs.h"
#include "runner/run_class.h"
#include "text/text_lines.h"
#include "text/whole_number.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <span>

namespace njdeck {
namespace {

// States taken as the end of a task. One that is not listed, such as PENDING, RUNNING or
// COMPLETING, counts as still going and keeps wait_for_arrays waiting.
constexpr std::array<std::string_view, 11> final_states = {
    "COMPLETED", "CANCELLED", "FAILED",       "TIMEOUT",     "NODE_FAIL", "PREEMPTED",
    "BOOT_FAIL", "DEADLINE",  "OUT_OF_MEMORY", "SPECIAL_EXIT", "REVOKED"};

// How often the status files are looked at, and how many of those looks between two squeue
// calls (a cluster's controller is asked at most every few seconds).
constexpr auto look_interval = std::chrono::seconds(1);
constexpr int looks_per_squeue = 3;
// How long squeue may keep failing before the waiting gives up.
constexpr int most_failed_squeues = 100;

// A task's index as squeue and sacct write it; -1 for anything else ("[2-5]").
long task_number(std::string_view text)
{
    return whole_number_of<long>(text).value_or(-1);
}

// The first line of the text that is not empty; empty when there is none.
std::string first_filled_line(std::string_view text)
{
    std::string_view found;
    each_line(text, [&](std::string_view line) {
        found = line;
        return line.empty();
    });
    return std::string(found);
}

// Closes the descriptors that are open (not -1).
void close_all(std::initializer_list<int> fds)
{
    for (const int fd : fds)
        if (fd >= 0)
            static_cast<void>(sys::close(fd));
}

// Appends what one read of the pipe gives; false at its end or when the read fails.
bool read_into(int fd, std::string& text, std::span<char> buffer)
{
    const sys::io_result got = sys::read(fd, buffer.data(), buffer.size());
    if (got.error != 0 || got.bytes == 0)
        return false;
    text.append(buffer.data(), got.bytes);
    return true;
}

// Reads both pipes to their ends (a pipe whose read fails is at its end).
void drain(int out_fd, int err_fd, command_output& result)
{
    std::array<sys::watched_fd, 2> fds = {sys::watched_fd{out_fd}, sys::watched_fd{err_fd}};
    std::array<std::string*, 2> into = {&result.out, &result.err};
    std::size_t open_ends = fds.size();
    std::array<char, 4096> buffer{};
    while (open_ends > 0) {
        // A pipe at its end is left out of the wait: fds holds the open ones first.
        if (wait_for_any({.input = std::span(fds).first(open_ends)}).error != 0)
            return;
        std::size_t i = 0;
        while (i < open_ends) {
            if (fds.at(i).ready && !read_into(fds.at(i).fd, *into.at(i), buffer)) {
                // At its end: the one swapped in from the end is looked at next.
                --open_ends;
                std::swap(fds.at(i), fds.at(open_ends));
                std::swap(into.at(i), into.at(open_ends));
                continue;
            }
            ++i;
        }
    }
}

// The job ids, comma-separated, for squeue's and sacct's --jobs and for scancel.
std::string job_list(const std::vector<submitted_array>& arrays)
{
    std::string jobs;
    for (const submitted_array& submitted : arrays)
        jobs += (jobs.empty() ? "" : ",") + submitted.job;
    return jobs;
}

// The rows of the tasks listed, with their states.
std::vector<std::pair<std::size_t, std::string>> rows_of(
    const std::vector<submitted_array>& arrays, const std::vector<task_state>& tasks)
{
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (const task_state& task : tasks)
        for (const submitted_array& submitted : arrays)
            if (submitted.job == task.job && task.task >= 0 &&
                static_cast<std::size_t>(task.task) < submitted.array.tasks)
                rows.emplace_back(submitted.array.first_row + static_cast<std::size_t>(task.task),
                                  task.state);
    return rows;
}

// squeue's view of every task of the arrays, finished ones too while the controller keeps
// them; nothing when squeue fails, an empty list when the controller has forgotten them all.
std::optional<std::vector<task_state>> squeue_tasks(const std::vector<submitted_array>& arrays)
{
    const command_output listed = run_command(
        {"squeue", "--noheader", "--array", "--states=all", "--jobs=" + job_list(arrays),
         "--format=%F|%K|%T"});
    if (listed.status == 0)
        return parse_squeue(listed.out);
    if (listed.err.find("Invalid job id") != std::string::npos)
        return std::vector<task_state>{};
    return std::nullopt;
}

// sacct's view of every task of the arrays; none when sacct fails.
std::vector<task_state> sacct_tasks(const std::vector<submitted_array>& arrays)
{
    const command_output listed =
        run_command({"sacct", "--noheader", "--parsable2", "--allocations",
                     "--jobs=" + job_list(arrays), "--format=JobID,State"});
    // A failing sacct does not stop the run; rows that squeue did not list are then reported with
    // an empty state.
    return listed.status == 0 ? parse_sacct(listed.out) : std::vector<task_state>{};
}

// The rows whose status files are there, looked at until all are.
class finished_rows {
public:
    finished_rows(std::size_t all, const std::function<bool(std::size_t row)>& finished)
        : finished_(finished), done_(all, false)
    {
    }

    // Looks at each row not yet finished; whether some have finished since the last look.
    bool look()
    {
        const std::size_t before = count_;
        for (std::size_t row = 0; row < done_.size(); ++row) {
            if (!done_[row] && finished_(row)) {
                done_[row] = true;
                ++count_;
            }
        }
        return count_ != before;
    }

    std::size_t count() const { return count_; }
    std::size_t all() const { return done_.size(); }

    // The rows still without a status file, each looked at once more: one written at the
    // very end still counts.
    std::vector<std::size_t> unfinished() const
    {
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < done_.size(); ++row)
            if (!done_[row] && !finished_(row))
                rows.push_back(row);
        return rows;
    }

private:
    const std::function<bool(std::size_t row)>& finished_;
    std::vector<bool> done_;
    std::size_t count_ = 0;
};

// squeue asked how far the arrays are: the states of their tasks once every task has ended;
// nothing while some have not, or squeue failed. Throws slurm_failure when squeue keeps
// failing.
class squeue_watch {
public:
    explicit squeue_watch(const std::vector<submitted_array>& arrays) : arrays_(arrays) {}

    std::optional<std::vector<task_state>> ended_tasks()
    {
        std::optional<std::vector<task_state>> tasks = squeue_tasks(arrays_);
        if (!tasks) {
            if (++failures_ >= most_failed_squeues)
                throw slurm_failure("squeue keeps failing; the jobs " + job_list(arrays_) +
                                    " may still run");
            return std::nullopt;
        }
        failures_ = 0;
        if (std::any_of(tasks->begin(), tasks->end(),
                        [](const task_state& task) { return !is_final_state(task.state); }))
            return std::nullopt;
        return tasks;
    }

private:
    const std::vector<submitted_array>& arrays_;
    int failures_ = 0;
};

// The rows that ended without a status file, each with Slurm's last state of it: squeue's
// (tasks), else sacct's where the cluster keeps accounting; empty where neither knows it.
std::vector<std::pair<std::size_t, std::string>> unfinished_states(
    const finished_rows& rows, const std::vector<submitted_array>& arrays,
    const cluster_config& cluster, const std::vector<task_state>& tasks)
{
    std::vector<std::pair<std::size_t, std::string>> states = rows_of(arrays, tasks);
    if (cluster.accounting) {
        const std::vector<std::pair<std::size_t, std::string>> more =
            rows_of(arrays, sacct_tasks(arrays));
        states.insert(states.end(), more.begin(), more.end());
    }
    std::vector<std::pair<std::size_t, std::string>> unfinished;
    for (const std::size_t row : rows.unfinished()) {
        const auto known = std::find_if(states.begin(), states.end(),
                                        [row](const auto& state) { return state.first == row; });
        unfinished.emplace_back(row, known == states.end() ? std::string() : known->second);
    }
    return unfinished;
}

}  // namespace

command_output run_command(const std::vector<std::string>& argv)
{
    command_output result;
    result.status = 127;
    const std::optional<std::string> program = find_program(argv.front());
    if (!program) {
        result.err = argv.front() + ": cannot be run";
        return result;
    }
    const sys::pipe_ends out = sys::make_pipe();
    const sys::pipe_ends err = sys::make_pipe();
    const sys::open_result nothing = sys::open_for_reading("/dev/null");
    if (out.error != 0 || err.error != 0 || nothing.error != 0) {
        close_all({out.read, out.write, err.read, err.write, nothing.fd});
        return result;
    }
    // The command gets the stop signals as they were at this program's start: not blocked,
    // and with their default action.
    const sigset_t stops = stop_signal_set();
    std::vector<char*> words = exec_words(argv);
    sys::program_start start;
    start.program = program->c_str();
    start.argv = words.data();
    start.input = nothing.fd;
    start.output = out.write;
    start.errors = err.write;
    start.default_signals = &stops;
    const sys::started started = sys::start_program(start);
    close_all({out.write, err.write, nothing.fd});
    if (started.pid >= 0)
        drain(out.read, err.read, result);
    close_all({out.read, err.read});
    if (started.pid < 0) {
        result.err = argv.front() + ": cannot be run";
        return result;
    }
    const sys::child_end ended = sys::wait_child(started.pid, true);
    result.status = ended.error == 0 ? shell_status(ended.status) : 127;
    return result;
}

std::optional<std::string> parsable_job_id(std::string_view out)
{
    const std::string line = first_filled_line(out);
    const std::string id = line.substr(0, line.find(';'));
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return id;
}

std::vector<task_state> parse_squeue(std::string_view out)
{
    std::vector<task_state> tasks;
    each_line(out, [&](std::string_view line) {
        if (const std::vector<std::string_view> fields = fields_of(line, '|'); fields.size() == 3)
            tasks.push_back({std::string(fields[0]), task_number(fields[1]), std::string(fields[2])});
        return true;
    });
    return tasks;
}

std::vector<task_state> parse_sacct(std::string_view out)
{
    std::vector<task_state> tasks;
    each_line(out, [&](std::string_view line) {
        const std::vector<std::string_view> fields = fields_of(line, '|');
        const std::optional<text_halves> task = split_at(fields[0], '_');
        if (fields.size() != 2 || !task)
            return true;
        const std::string_view state = fields[1].substr(0, fields[1].find(' '));
        tasks.push_back({std::string(task->before), task_number(task->after), std::string(state)});
        return true;
    });
    return tasks;
}

std::vector<std::string> jobs_from_folder(std::string_view out, std::string_view folder)
{
    std::vector<std::string> jobs;
    each_line(out, [&](std::string_view line) {
        const std::optional<text_halves> job_folder = split_at(line, ' ');
        if (!job_folder || job_folder->after != folder)
            return true;
        const std::string job(job_folder->before.substr(0, job_folder->before.find('_')));
        if (std::find(jobs.begin(), jobs.end(), job) == jobs.end())
            jobs.push_back(job);
        return true;
    });
    return jobs;
}

std::vector<std::string> earlier_submissions(const std::string& folder)
{
    const command_output listed =
        run_command({"squeue", "--me", "-h", "-n", "njdeck", "-o", "%i %Z"});
    if (listed.status != 0) {
        const std::string why = first_filled_line(listed.err);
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
        state == "DEADLINE")
        return stopped_task{class_names::killed_by(SIGTERM), message};
    if (state == "OUT_OF_MEMORY" || state == "NODE_FAIL" || state == "BOOT_FAIL")
        return stopped_task{class_names::killed_by(SIGKILL), message};
    return std::nullopt;
}

cluster_config read_cluster_config()
{
    cluster_config cluster;
    const command_output config = run_command({"scontrol", "show", "config"});
    if (config.status != 0)
        return cluster;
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
        if (settings.jobs && !submitted.empty())
            command.push_back("--dependency=afterany:" + submitted.back().job);
        const std::vector<std::string> words = sbatch_arguments(array, settings);
        command.insert(command.end(), words.begin(), words.end());
        const command_output result = run_command(command);
        const std::optional<std::string> job = parsable_job_id(result.out);
        if (result.status != 0 || !job) {
            cancel_arrays(submitted);
            const std::string why = first_filled_line(result.err);
            throw slurm_failure(why.empty() ? "sbatch gave no job id" : why);
        }
        submitted.push_back({array, *job});
    }
    return submitted;
}

void cancel_arrays(const std::vector<submitted_array>& arrays)
{
    if (!arrays.empty())
        static_cast<void>(run_command({"scancel", job_list(arrays)}));
}

waited wait_for_arrays(const slurm_plan& plan, const std::vector<submitted_array>& arrays,
                       const cluster_config& cluster,
                       const std::function<bool(std::size_t row)>& finished,
                       const std::function<void(std::size_t done, std::size_t all)>& progress)
{
    waited result;
    const sigset_t stops = stop_signal_set();
    finished_rows rows(plan.rows.size(), finished);
    squeue_watch squeue(arrays);
    progress(0, rows.all());
    for (int look = 1;; ++look) {
        const int stop = wait_for_any({.signals = &stops, .bound = look_interval}).stop_signal;
        if (stop != 0 && result.stop_signal == 0) {
            result.stop_signal = stop;
            cancel_arrays(arrays);
        }
        if (rows.look())
            progress(rows.count(), rows.all());
        if (rows.count() == rows.all())
            return result;
        // Once stopped, squeue is asked at each look, until Slurm has ended the tasks.
        if (look % looks_per_squeue != 0 && result.stop_signal == 0)
            continue;
        if (const std::optional<std::vector<task_state>> ended = squeue.ended_tasks()) {
            result.unfinished = unfinished_states(rows, arrays, cluster, *ended);
            return result;
        }
    }
}

}  // namespace njdeck
