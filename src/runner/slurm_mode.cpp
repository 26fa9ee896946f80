// njdeck --njoy --slurm.
#include "runner/slurm_mode.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/stop_signals.h"
#include "runner/programs.h"
#include "runner/run_folder.h"
#include "runner/say.h"
#include "runner/status_file.h"

#include <charconv>
#include <csignal>
#include <unistd.h>

namespace njdeck {
namespace {

constexpr std::string_view how_to_get_slurm =
    "run it where Slurm's commands are (a cluster's login node; Debian: apt-get install "
    "slurm-client), or give --plan and submit slurm/njdeck.sbatch yourself";

// What a task's job ends with when it failed without a status file: njdeck's own failure.
constexpr int job_failed_status = 12;

std::string status_name(const planned_job& job) { return job.key + std::string(status_suffix); }
std::string started_name(const planned_job& job) { return job.key + std::string(started_suffix); }

// A name of the submission's own for its manifest, which no other submission shares.
std::string submission_manifest()
{
    char id[16];
    const auto [end, error] = std::to_chars(id, id + sizeof id, sys::random_seed(), 16);
    return "manifest-" + std::string(id, end) + ".tsv";
}

// The job ids, blank-separated, as scancel takes them.
std::string job_ids(const std::vector<submitted_array>& arrays)
{
    std::string ids;
    for (const submitted_array& submitted : arrays)
        ids += (ids.empty() ? "" : " ") + submitted.job;
    return ids;
}

std::string tasks_text(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " task" : " tasks");
}

// [k/n] on one line of a terminal, each count written over the one before.
class terminal_progress {
public:
    terminal_progress() : shown_(sys::terminal(STDERR_FILENO)) {}
    void show(std::size_t done, std::size_t all) const
    {
        if (!shown_)
            return;
        const std::string line = "\r[" + std::to_string(done) + "/" + std::to_string(all) +
                                 "] Slurm tasks finished\x1b[K" + (done == all ? "\n" : "");
        static_cast<void>(write_all(STDERR_FILENO, line));
    }

private:
    bool shown_;
};

// The status a task that Slurm stopped before it could write its own.
void write_stopped_status(const folder& log, const planned_job& job, const std::string& state)
{
    const std::optional<stopped_task> stopped = stopped_by_slurm(state);
    if (!stopped)
        return;
    job_status status;
    status.result = {stopped->class_name, {}, stopped->message};
    write_status(log, job.key, status);
}

// The arrays submitted, and a line that says so and how to cancel them; a refusal ends the
// process with diagnostic 78.
std::vector<submitted_array> submitted_or_refused(const slurm_job_arrays& arrays)
{
    const slurm_plan& plan = arrays.plan;
    std::vector<submitted_array> submitted;
    try {
        submitted = submit_arrays(plan, arrays.settings);
    } catch (const slurm_failure& refused) {
        raise_unlocated(diag::njoy_needs,
                        {{"{what}", "Slurm to take its job arrays"},
                         {"{how}", std::string(refused.what()) + " (nothing of this run stays submitted)"}});
    }
    const std::string them = plan.rows.size() == 1 ? "it" : "them";
    say("njdeck: " + tasks_text(plan.rows.size()) + " submitted to Slurm as job" +
        (submitted.size() == 1 ? " " : "s ") + job_ids(submitted) + "; waiting for " + them +
        " (scancel " + job_ids(submitted) + " cancels " + them + ")");
    return submitted;
}

// How the tasks ended, once the waiting is over. A task that never started (cancelled while
// it was pending) is not run, whatever Slurm calls its end; one that failed without a status
// file ended with neither 0 nor 8.
ninja_end end_of_tasks(const slurm_plan& plan, const folder& log, const waited& result)
{
    ninja_end end{0, result.stop_signal};
    for (const auto& [row, state] : result.unfinished) {
        if (!time_at(log.fd(), started_name(*plan.rows[row])).exists)
            continue;
        write_stopped_status(log, *plan.rows[row], state);
        if (state == "FAILED")
            end.status = job_failed_status;
    }
    return end;
}

}  // namespace

void refuse_while_earlier_submissions_run(const std::string& folder)
{
    std::vector<std::string> jobs;
    try {
        jobs = earlier_submissions(folder);
    } catch (const slurm_failure& failed) {
        raise_unlocated(diag::njoy_needs, {{"{what}", "squeue to list the earlier submissions from this folder"},
                                           {"{how}", failed.what()}});
    }
    if (jobs.empty())
        return;
    std::string ids;
    for (const std::string& job : jobs)
        ids += (ids.empty() ? "" : " ") + job;
    raise_unlocated(diag::njoy_needs,
                    {{"{what}", "the tasks of the earlier Slurm submission from this folder to end first"},
                     {"{how}", "the job" + std::string(jobs.size() == 1 ? " " : "s ") + ids +
                                   (jobs.size() == 1 ? " is" : " are") +
                                   " queued or running: wait for them to end, or cancel them with scancel " + ids}});
}

void check_slurm_commands(const njoy_options& options)
{
    if (!options.slurm || options.plan_only)
        return;
    for (const char* command : {"sbatch", "squeue", "scancel"})
        if (!find_program(command))
            raise_unlocated(diag::njoy_needs, {{"{what}", std::string("Slurm's ") + command + " for --slurm"},
                                               {"{how}", how_to_get_slurm}});
}

slurm_job_arrays write_slurm_files(std::span<const planned_job> jobs, const plan_setup& setup,
                                   const njoy_options& options, const folder& here)
{
    slurm_job_arrays arrays;
    arrays.settings.work_folder = setup.folder;
    if (options.jobs != 0)
        arrays.settings.jobs = options.jobs;
    if (options.timeout_seconds > 0)
        arrays.settings.timeout_seconds = options.timeout_seconds;
    if (options.memory_mib != 0)
        arrays.settings.memory_bytes = options.memory_mib << 20;
    if (find_program("scontrol"))
        arrays.cluster = read_cluster_config();
    arrays.settings.max_array_size = arrays.cluster.max_array_size;
    arrays.plan = plan_arrays(jobs, arrays.settings);
    std::string manifest;
    try {
        manifest = manifest_text(arrays.plan);
    } catch (const unsafe_field& refused) {
        raise_unlocated(diag::njoy_needs,
                        {{"{what}", "fields without a TAB or line end for slurm/manifest.tsv"},
                         {"{how}", "the job of the block " + refused.key() + " has " + refused.field()}});
    }
    bool narrowed = false;
    const folder slurm = run_sub(here, "slurm", 0755, "its files are written anew", narrowed);
    slurm.write_whole(std::string(plan_manifest), manifest);
    slurm.write_whole("njdeck.sbatch", sbatch_script(arrays.plan, arrays.settings));
    if (!options.plan_only) {
        arrays.settings.manifest = submission_manifest();
        slurm.write_whole(arrays.settings.manifest, manifest);
    }
    if (options.plan_only)
        say("njdeck: slurm/njdeck.sbatch runs " + tasks_text(arrays.plan.rows.size()) + " in " +
            std::to_string(arrays.plan.arrays.size()) +
            (arrays.plan.arrays.size() == 1 ? " array" : " arrays") +
            "; its head lists the sbatch command of each");
    return arrays;
}

ninja_end run_slurm_arrays(const slurm_job_arrays& arrays, const folder& log)
{
    const sigset_t stops = stop_signal_set();
    sys::hold_signals(stops);
    const slurm_plan& plan = arrays.plan;
    if (plan.rows.empty()) {
        say("njdeck: nothing to submit to Slurm: slurm/manifest.tsv is empty, no material needs an NJOY run");
        return {};
    }
    // A status or start file left by an earlier run would count as this run's.
    for (const planned_job* job : plan.rows) {
        log.remove(status_name(*job));
        log.remove(started_name(*job));
    }
    const std::vector<submitted_array> submitted = submitted_or_refused(arrays);
    const terminal_progress progress;
    waited result;
    try {
        result = wait_for_arrays(
            plan, submitted, arrays.cluster,
            [&](std::size_t row) { return time_at(log.fd(), status_name(*plan.rows[row])).exists; },
            [&](std::size_t done, std::size_t all) { progress.show(done, all); });
    } catch (const slurm_failure& lost) {
        raise_unlocated(diag::njoy_needs, {{"{what}", "squeue to follow its jobs"}, {"{how}", lost.what()}});
    }
    return end_of_tasks(plan, log, result);
}

slurm_files write_slurm_run(std::span<const planned_job> jobs, const plan_setup& setup,
                            const njoy_options& options)
{
    slurm_files files{folder::open(setup.folder), {}};
    files.arrays = write_slurm_files(jobs, setup, options, files.here);
    return files;
}

ninja_end run_on_slurm(const slurm_files& files)
{
    const ninja_end end = run_slurm_arrays(files.arrays, files.here.sub("log"));
    // Its tasks have all ended: no task reads the submission's manifest any more.
    files.here.sub("slurm").remove(files.arrays.settings.manifest);
    return end;
}

}  // namespace njdeck
