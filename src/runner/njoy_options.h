// The switches of a --njoy run (--njoy, --plan, --jobs, --timeout, --slurm, --mem), as the
// command line gave them: what the local run and the Slurm run both read.
#pragma once

#include <cstdint>

namespace njdeck {

struct njoy_options {
    bool enabled = false;
    bool plan_only = false;       // --plan: write build.ninja, run nothing
    unsigned jobs = 0;            // --jobs N; 0: the default
    double timeout_seconds = 0;   // --timeout S; 0: no bound
    bool slurm = false;           // --slurm: the jobs as Slurm job arrays
    std::uint64_t memory_mib = 0; // --mem SIZE: every Slurm task's memory; 0: by estimate
};

}  // namespace njdeck
