// The plan of a --njoy run: one per-deck job for each block whose material is processed,
// longest first, and the files that carry it: build.ninja for ninja, and log/plan.tsv, which
// the summary reads, so that a summary run from build.ninja knows every block of the list.
#pragma once

#include "runner/job_arguments.h"
#include "runner/status_file.h"
#include "runner/planned_inputs.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

struct planned_job {
    std::string key;                 // the deck's key: deck KEY.nji, outputs lib/KEY.*
    std::vector<std::string> argv;   // the whole per-deck job command, argv[0] absolute
    double cost;                     // expected cost; jobs are planned longest first
    std::uint64_t memory_bytes;      // estimated peak memory of its NJOY run
    bool current;                    // its outputs current by content (settle_current)
};

// A block as the run learnt it, and what planning made of it.
struct planned_block {
    std::string key;       // without its blanks
    std::string label;
    std::int32_t matn = 0;
    std::int32_t matg = 0;
    std::int32_t nsigz = 0;
    std::uint64_t record = 0;        // the record of its key
    std::string deck;                // absolute
    std::string neutron;             // the tapes found for it, absolute
    std::string photo;
    std::uint64_t tape_bytes = 0;    // the two tapes' size
    std::optional<std::uint64_t> resonance_lines;  // the neutron tape's MF 2 lines
    int za = 0;                      // the neutron tape's ZA
    planned_inputs inputs;           // the deck's SHA-256 and the three files' identities
    std::string not_processed;       // why its material is not processed; empty when it is

    bool processed() const { return not_processed.empty(); }
};

// What every job of the run shares.
struct plan_setup {
    std::string program;  // njdeck itself, absolute
    std::string njoy;     // absolute
    std::string folder;   // the run's folder (the current one), absolute
    double timeout_seconds = 0;
};

// The job of a processed block and its expected cost and memory; not current until
// settle_current says so.
planned_job plan_job(const planned_block& block, const plan_setup& setup);
// The jobs of the processed blocks, longest first (the list's order among equals).
std::vector<planned_job> plan_jobs(std::span<const planned_block> blocks, const plan_setup& setup);

// The per-deck job's arguments for a block.
job_arguments job_of(const planned_block& block, const plan_setup& setup);

// Expected seconds of an NJOY run: its resonance data's lines (MF 2, from the neutron tape's
// directory; without them, a share of the tapes' size), growing with the square of the
// sigma-zero count (purr and groupr work on every pair of values).
double expected_seconds(std::optional<std::uint64_t> resonance_lines, std::uint64_t tape_bytes,
                        std::int32_t nsigz);
// A job's expected cost: the seconds its last NJOY run took, when log/ holds its status, else
// expected_seconds.
double expected_cost(const planned_block& block, const std::optional<job_status>& last_run);
// Estimated peak memory: what the last NJOY run of the key took, when its status holds it,
// else NJOY2016's fixed working storage (under 0.4 GB, whatever the tape).
std::uint64_t expected_memory(const std::optional<job_status>& last_run);

// build.ninja: the pool of the NJOY runs, of depth parallel_runs, so that a plain `ninja`
// keeps to it; a rule for the job and one for the summary (whose status 4, warnings only, is
// no failure for ninja), one build statement per job in the order given, a phony statement
// per tape and for NJOY, the phony target "jobs" (every job) and the default target
// "summary", which joins the directory lines and writes the table. summary_argv is the
// summary's command.
std::string build_ninja_text(std::span<const planned_job> jobs,
                             std::span<const planned_block> blocks, const plan_setup& setup,
                             std::span<const std::string> summary_argv, unsigned parallel_runs);

// log/plan.tsv: a first line "status", TAB and the run's exit status so far, a line "njoy",
// TAB and NJOY, then one line a block: key, label, neutron MAT, record, deck, neutron tape,
// photo-atomic tape, why it is not processed (empty when it is), the deck's SHA-256 and the
// identities of deck, neutron and photo-atomic tape (planned_inputs.h), TAB-separated.
std::string plan_table_text(std::span<const planned_block> blocks, const plan_setup& setup,
                            int status_so_far);
struct read_plan {
    int status = 0;
    std::string njoy;
    std::vector<planned_block> blocks;
};
std::optional<read_plan> parse_plan_table(std::string_view text);

inline constexpr std::string_view plan_table_name = "plan.tsv";

}  // namespace njdeck
