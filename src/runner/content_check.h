// Whether a material's files in lib/ are current by content: made by a run that was ok from
// the very bytes its deck and tapes hold now, by an NJOY whose program file and mapped
// objects hold the same bytes as then. Times do not count: a tape or an NJOY replaced by an
// older-dated file makes its materials not current, and a file touched but unchanged leaves
// them current. The same rule serves njdeck before it starts the jobs, each job before it
// runs NJOY, and the summary.
#pragma once

#include "runner/content_hash.h"
#include "runner/plan.h"
#include "runner/safe_folder.h"
#include "runner/status_file.h"

#include <span>
#include <string>
#include <string_view>

namespace njdeck {

// The deck's SHA-256 given and those of the tapes as they are now (empty where one cannot
// be read).
input_digests inputs_now(const std::string& deck_sha256, const std::string& neutron,
                         const std::string& photo, hash_cache& cache);
// The same for a planned block, with the SHA-256 of the deck the plan wrote.
input_digests inputs_now(const planned_block& block, hash_cache& cache);

// Whether the status is of an ok run made from these inputs by the NJOY program njoy with its
// objects unchanged, and lib/ holds that run's files (lib_outputs.h's lib_holds_manifest).
bool made_from(const job_status& status, const input_digests& now, const std::string& njoy,
               hash_cache& cache, const folder& lib, std::string_view key);

// The same for a key whose status is read from log/: false without a status.
bool current_by_content(std::string_view key, const input_digests& now, const std::string& njoy,
                        hash_cache& cache, const folder& lib, const folder& log);

// Before the jobs start: sets each job's current by content, and removes the status file of
// every job that is not current, so that ninja runs it whatever the times say; then keeps
// the digests in log/'s cache for the jobs and the next run. An I/O failure throws
// io_failure.
void settle_current(std::span<planned_job> jobs, std::span<const planned_block> blocks,
                    const plan_setup& setup, const folder& lib, const folder& log);

}  // namespace njdeck
