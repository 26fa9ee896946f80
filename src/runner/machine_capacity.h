// How many NJOY runs the machine takes at once when --jobs does not say: its processors, and
// the memory available to new programs.
#pragma once

#include <cstdint>

namespace njdeck {

// The parallel runs: the machine's cores, fewer when the memory available would not hold
// that many runs of the largest estimate; at least 1.
unsigned default_jobs(std::uint64_t largest_memory_bytes);

}  // namespace njdeck
