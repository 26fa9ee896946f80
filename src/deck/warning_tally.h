// The warnings of a checked run: each reported on standard error as it is met, and counted
// for the run's tally.
#pragma once

#include "report/diagnostics.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace njdeck {

class warning_tally {
public:
    // Reports the warning on the record with its inserts, and counts it.
    void warn(diag number, std::uint64_t record, std::initializer_list<message_insert> inserts = {})
    {
        report_warning(number, record, inserts);
        add(1);
    }
    // Counts warnings that were reported elsewhere (those of the tapes).
    void add(std::uint64_t warnings) { count_.fetch_add(warnings, std::memory_order_relaxed); }
    // Async-signal-safe, for the tally of a run that a stop signal ends.
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> count_ = 0;
};

}  // namespace njdeck
