// njdeck --njoy: the run writes the decks as ever and hands each block to this sink; after
// the last one it plans the NJOY runs (build.ninja), runs ninja on them unless --plan is
// given, and ends with the summary's table and exit status. Also the two modes a plan's
// commands call: --njoy-run (the per-deck job) and --njoy-summary DIR.
#pragma once

#include "deck/run.h"
#include "runner/njoy_options.h"
#include "runner/plan.h"
#include "runner/runner_failure.h"
#include "runner/slurm_mode.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace njdeck {

class tape_index;

class njoy_run final : public deck_sink {
public:
    // Finds NJOY and (unless --plan) ninja; one that is missing, or no tape folder, ends the
    // process with diagnostic 78 before any deck is written. Then looks at the places the run
    // trusts (run_folder.h: a folder that is not the user's alone ends the process with 95)
    // and takes the folder's lock, held until the process ends.
    njoy_run(const njoy_options& options, const tape_index& tapes,
             std::span<const std::string> tape_folders);

    void deck_done(const material_block& block, std::uint64_t key_record,
                   const deck_writer& writer) override;
    // Writes the plan (with --slurm also the arrays' files) and, unless --plan, runs it with
    // ninja or on Slurm; ends with the summary.
    [[noreturn]] void decks_done() override;
    // " The file is PATH." after a failure of the run's own files.
    std::size_t failure_context(diag number, int unit, char* out,
                                std::size_t out_size) const override;

    // The plan of the blocks seen so far: makes lib/, log/ and work/, settles which jobs are
    // current by content (removing the status of the others), writes log/plan.tsv and
    // build.ninja, and returns the jobs, longest first. An I/O failure ends the process.
    std::vector<planned_job> write_plan() const;
    const std::vector<planned_block>& blocks() const { return blocks_; }
    const plan_setup& setup() const { return setup_; }

private:
    // The NJOY runs that go at once: --jobs N, else the cores, fewer for the memory.
    unsigned parallel_runs(std::span<const planned_job> jobs) const;
    // The block's two tapes, as the checks against the tapes find them (they have warned of a
    // material that is not processed), and the table's reason when there are not two.
    void find_tapes(planned_block& planned, const material_block& block);
    // With --slurm, the arrays' files beside build.ninja (slurm_mode.h); nothing without it.
    std::optional<slurm_files> write_slurm_plan(std::span<const planned_job> jobs) const;

    njoy_options options_;
    const tape_index& tapes_;
    plan_setup setup_;
    std::string ninja_;
    std::vector<planned_block> blocks_;
    std::set<std::string> tapes_looked_at_;  // the tapes warned of when others can write them
    // The file whose call failed, for failure_context; raising through it ends the process,
    // so the plan's const members may too.
    mutable runner_failure failure_;
};

// Runs --njoy-run or --njoy-summary when argv[1] names one (and ends the process then);
// returns otherwise.
void run_runner_mode(int argc, char** argv);

}  // namespace njdeck
