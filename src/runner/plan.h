// The plan of a --njoy run: one job for each deck that is processed, longest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace njdeck {

struct planned_job {
    std::string key;                 // the deck's key: deck KEY.nji, outputs lib/KEY.*
    std::vector<std::string> argv;   // the whole per-deck job command, argv[0] absolute
    double cost;                     // expected cost; jobs are planned longest first
    std::uint64_t memory_bytes;      // estimated peak memory of its NJOY run
    bool current;                    // its outputs are newer than all its inputs
};

}  // namespace njdeck
