// A --njoy plan as Slurm job arrays: slurm/manifest.tsv, one row for each job whose outputs
// are not current (its key, a TAB, and the per-deck job's argv, the words TAB-separated), and
// slurm/njdeck.sbatch, whose task i runs the job of row FIRST + i, FIRST being the script's
// argument (0 when none). All tasks of an array share one memory request, so the rows stand
// by memory class, the largest first, and longest first within a class; a class with more
// rows than the cluster's largest array holds becomes several arrays. The script reads its
// row with bash's mapfile, splits it on TABs and execs the words: no field is ever read as
// shell code, and a field that holds a TAB or a line end is refused when the manifest is
// written.
#pragma once

#include "runner/plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

// The largest job array a cluster takes when its configuration does not say.
inline constexpr std::size_t default_max_array_size = 1001;

inline constexpr std::string_view plan_manifest = "manifest.tsv";

struct slurm_settings {
    std::string work_folder;                     // absolute: the run's current folder
    std::optional<unsigned> jobs;                // --jobs: at most this many tasks at once
    std::optional<double> timeout_seconds;       // --timeout: the bound of each NJOY run
    std::optional<std::uint64_t> memory_bytes;   // --mem: every task's request, when given
    std::size_t max_array_size = default_max_array_size;
    // The manifest's name in slurm/: manifest.tsv for a plan submitted by hand, the
    // submission's own manifest-ID.tsv for njdeck --slurm's, so that the tasks of one
    // submission never read the rows of another.
    std::string manifest = std::string(plan_manifest);
};

// One job array: tasks 0 to tasks - 1 run the manifest's rows first_row onwards.
struct slurm_array {
    std::size_t first_row;
    std::size_t tasks;
    std::uint64_t memory_mib;
};

struct slurm_plan {
    std::vector<const planned_job*> rows;  // the manifest's rows, in order
    std::vector<slurm_array> arrays;
};

// A field that the manifest cannot hold: it has a TAB or a line end.
class unsafe_field : public std::runtime_error {
public:
    unsafe_field(std::string key, std::string field);
    const std::string& key() const { return key_; }
    const std::string& field() const { return field_; }

private:
    std::string key_;
    std::string field_;
};

// The memory a task asks for: the estimate rounded up to a power of two of MiB, 512 MiB at
// least, so that materials of like size share a class.
std::uint64_t memory_class_mib(std::uint64_t estimate_bytes);

// The rows and arrays of the jobs that are not current.
slurm_plan plan_arrays(std::span<const planned_job> plan, const slurm_settings& settings);

// The manifest's text; throws unsafe_field.
std::string manifest_text(const slurm_plan& plan);

// The job-array script: its directives describe the first array; its head lists the
// command that submits each.
std::string sbatch_script(const slurm_plan& plan, const slurm_settings& settings);

// The sbatch arguments (after "sbatch") that submit one array of the plan.
std::vector<std::string> sbatch_arguments(const slurm_array& array,
                                          const slurm_settings& settings);

// A task's time limit in whole minutes: the NJOY run's bound and a minute for the job's own
// work around it; nothing when there is no bound.
std::optional<long> time_limit_minutes(const slurm_settings& settings);

// The value of a setting in the text of `scontrol show config` ("MaxArraySize = 1001");
// nothing when the text has no such setting.
std::optional<std::string_view> config_value(std::string_view config_text, std::string_view name);

// MaxArraySize from the text of `scontrol show config`; nothing when it does not say.
std::optional<std::size_t> max_array_size_of(std::string_view config_text);

}  // namespace njdeck
