// A material's files current by content.
#include "runner/content_check.h"

#include "runner/lib_outputs.h"

#include <algorithm>

namespace njdeck {
namespace {

// Decides whether a material's files in lib can stay, by comparing the digests recorded in its
// status with those of the inputs and NJOY objects now. settle_current runs this for each planned
// job that has a block, through one shared hash_cache, and removes the status of those that fail.
// An empty digest stands for a file that could not be read and never counts as a match.
bool all_read(const input_digests& d)
{
    return !d.deck.empty() && !d.neutron.empty() && !d.photo.empty();
}

// The same program, and every object of its identity holding the bytes it held then.
bool same_njoy(const njoy_identity& recorded, const std::string& njoy, hash_cache& cache)
{
    // The first recorded object must be the program itself; a record without objects proves
    // nothing and counts as another NJOY.
    if (recorded.objects.empty() || recorded.objects.front().path != njoy)
        return false;
    const njoy_identity now = identity_now(recorded, cache);
    return std::ranges::none_of(now.objects, [](const njoy_object& o) { return o.sha256.empty(); }) &&
           now.objects == recorded.objects;
}

}  // namespace

input_digests inputs_now(const std::string& deck_sha256, const std::string& neutron,
                         const std::string& photo, hash_cache& cache)
{
    return {deck_sha256, cache.digest_of(neutron), cache.digest_of(photo)};
}

input_digests inputs_now(const planned_block& block, hash_cache& cache)
{
    return inputs_now(digest_text(block.inputs.deck_sha256), block.neutron, block.photo, cache);
}

bool made_from(const job_status& status, const input_digests& now, const std::string& njoy,
               hash_cache& cache, const folder& lib, std::string_view key)
{
    // all_read has to stand beside the comparison: a tape unreadable both then and now would give
    // two equal empty digests. The objects are hashed only once the inputs match.
    return status.result.ok() && all_read(now) && status.inputs == now &&
           same_njoy(status.njoy, njoy, cache) && lib_holds_manifest(lib, key);
}

bool current_by_content(std::string_view key, const input_digests& now, const std::string& njoy,
                        hash_cache& cache, const folder& lib, const folder& log)
{
    const std::optional<job_status> status = read_status(log, key);
    return status && made_from(*status, now, njoy, cache, lib, key);
}

void settle_current(std::span<planned_job> jobs, std::span<const planned_block> blocks,
                    const plan_setup& setup, const folder& lib, const folder& log)
{
    // One cache for all jobs, so that a tape or NJOY object they share need not be read again for
    // each.
    hash_cache cache = hash_cache::load(log);
    for (planned_job& job : jobs) {
        const auto block = std::ranges::find(blocks, job.key, &planned_block::key);
        // A job without a planned block keeps its current flag and its status file as they are.
        if (block == blocks.end())
            continue;
        const input_digests now = inputs_now(*block, cache);
        job.current = current_by_content(job.key, now, setup.njoy, cache, lib, log);
        if (!job.current)
            log.remove(job.key + std::string(status_suffix));
    }
    cache.save(log);
}

}  // namespace njdeck
