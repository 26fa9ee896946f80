// njdeck --njoy --slurm: the plan's jobs as Slurm job arrays (slurm/manifest.tsv and
// slurm/njdeck.sbatch beside build.ninja), submitted unless --plan is given, and waited for,
// so that the run ends with the same summary as a local one.
#pragma once

#include "runner/ninja_run.h"
#include "runner/njoy_options.h"
#include "runner/plan.h"
#include "runner/safe_folder.h"
#include "runner/slurm_run.h"

#include <span>

namespace njdeck {

// The Slurm commands a run needs (sbatch, squeue, scancel; none with --plan); one that is
// missing ends the process with diagnostic 78 before any deck is written.
void check_slurm_commands(const njoy_options& options);

struct slurm_job_arrays {
    slurm_settings settings;
    cluster_config cluster;
    slurm_plan plan;
};

// Before any deck is written: ends the process with diagnostic 78 while tasks of an earlier
// submission from the folder (njdeck's or a hand one of its script) are queued or running,
// naming their jobs and the scancel command; the rows of the two would mix in lib/ and log/.
void refuse_while_earlier_submissions_run(const std::string& folder);

// Writes slurm/manifest.tsv and slurm/njdeck.sbatch into the run's folder. A field of the
// manifest with a TAB or a line end ends the process with diagnostic 78. The plan's jobs must
// outlive the result.
slurm_job_arrays write_slurm_files(std::span<const planned_job> jobs, const plan_setup& setup,
                                   const njoy_options& options, const folder& here);

// Submits the arrays and waits for them, with [k/n] on a terminal; a task that ended without
// a status file and that Slurm stopped gets one that says so. Returns the stop signal that
// ended the waiting (0 when the tasks all ended), and status 12 when a task that left no
// status file failed (its job ended with neither 0 nor 8); the stop signals stay held, so
// that the caller can write the table first.
ninja_end run_slurm_arrays(const slurm_job_arrays& arrays, const folder& log);

// The run's folder, open, and the arrays' files written into it.
struct slurm_files {
    folder here;
    slurm_job_arrays arrays;
};

// Both steps: the files (write_slurm_files), and after them, unless --plan ends the run there,
// the arrays run (run_on_slurm). An I/O failure throws io_failure.
slurm_files write_slurm_run(std::span<const planned_job> jobs, const plan_setup& setup,
                            const njoy_options& options);
ninja_end run_on_slurm(const slurm_files& files);

}  // namespace njdeck
