// Running a plan's job arrays on Slurm from njdeck: sbatch --parsable submits each array,
// squeue and the tasks' status files tell how far they are, and a task that ended without a
// status file (cancelled before it ran, or killed by Slurm) is told from Slurm's own view of
// it, squeue's, else sacct's where the cluster keeps accounting.
#pragma once

#include "runner/slurm_script.h"

#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

// A command that ran (or could not start): its exit status, 128 + N for a death by signal N,
// 127 when it could not start, and what it wrote on its standard output and error.
struct command_output {
    int status = 0;
    std::string out;
    std::string err;
};
command_output run_command(const std::vector<std::string>& argv);

// A Slurm command that failed: its first line of error ("sbatch: error: ...").
class slurm_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job id that sbatch --parsable printed: "12" of "12" or "12;cluster".
std::optional<std::string> parsable_job_id(std::string_view out);

// One task of an array as squeue -r or sacct -X lists it.
struct task_state {
    std::string job;   // the array's job id
    long task = -1;    // its index; -1 for a line of tasks not yet split out ("[2-5]")
    std::string state; // PENDING, RUNNING, COMPLETED, CANCELLED, ...
};
// squeue's lines "%F|%K|%T"; sacct's "JobID|State" ("12_3|CANCELLED by 0").
std::vector<task_state> parse_squeue(std::string_view out);
std::vector<task_state> parse_sacct(std::string_view out);

// The job ids, each once in the order listed, of squeue's lines "%i %Z" (a job or task id, a
// blank and the job's working folder) whose folder is the one given: "12_[0-3] /w" and
// "12_4 /w" give 12.
std::vector<std::string> jobs_from_folder(std::string_view out, std::string_view folder);

// The jobs of njdeck's name of this user that are queued or running from the folder, as
// squeue --me lists them; hand submissions of the plan's script count too. Throws
// slurm_failure when squeue fails.
std::vector<std::string> earlier_submissions(const std::string& folder);

// Whether a state is the end of a task.
bool is_final_state(std::string_view state);

// What a task that left no status file is reported as: its class name and message, or
// nothing when Slurm's state does not say it was stopped (the summary then tells it as a job
// that did not run).
struct stopped_task {
    std::string class_name;  // killed by SIGTERM, killed by SIGKILL
    std::string message;     // Slurm: CANCELLED
};
std::optional<stopped_task> stopped_by_slurm(std::string_view state);

// What njdeck needs of the cluster's configuration (scontrol show config): its largest job
// array, the default where scontrol does not say, and whether it keeps accounting (then
// sacct can tell the end of a task that squeue has forgotten).
struct cluster_config {
    std::size_t max_array_size = default_max_array_size;
    bool accounting = false;
};
cluster_config read_cluster_config();

// The submitted arrays, each with the job id sbatch gave it.
struct submitted_array {
    slurm_array array;
    std::string job;
};

// Submits every array of the plan; with --jobs, each after the one before (afterany), so
// that no more than that many tasks run at once. On a refusal, cancels the arrays already
// submitted and throws slurm_failure.
std::vector<submitted_array> submit_arrays(const slurm_plan& plan, const slurm_settings& settings);

// Cancels the arrays (scancel); failures are not reported.
void cancel_arrays(const std::vector<submitted_array>& arrays);

// How the waiting went: the rows that ended without a status file, each with Slurm's last
// state of it (empty when Slurm no longer knows it), and the stop signal that ended the
// waiting (0 when the tasks all ended).
struct waited {
    std::vector<std::pair<std::size_t, std::string>> unfinished;  // row, state
    int stop_signal = 0;
};

// Waits until every task ended: finished(row) says whether a row's status file is there.
// progress(k, n) is called when the count of finished rows changes. A stop signal
// (SIGINT, SIGTERM, SIGHUP), which must be blocked by the caller, cancels the arrays and ends
// the waiting once Slurm has ended them.
waited wait_for_arrays(const slurm_plan& plan, const std::vector<submitted_array>& arrays,
                       const cluster_config& cluster,
                       const std::function<bool(std::size_t row)>& finished,
                       const std::function<void(std::size_t done, std::size_t all)>& progress);

}  // namespace njdeck
