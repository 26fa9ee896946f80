// What the two files of the call layer (sys.cpp, sys_process.cpp) share: the retry of a call
// that a signal interrupts, and, outside the fault-injecting test build, the hooks that
// build answers, which then change nothing.
#pragma once

#include "recio/sys.h"

#include <cerrno>
#include <cstddef>

namespace njdeck::sys {

#if !defined(NJDECK_SIMULATE_IO_ERRORS)
constexpr int simulated_error(call) { return 0; }
constexpr std::size_t simulated_write_size(std::size_t size) { return size; }
constexpr void simulate_other_writer(int) {}
#endif

// Makes the call again for as long as a signal interrupts it; errno tells why a result
// below 0 failed.
template <typename posix_call>
auto retried(const posix_call& attempt)
{
    for (;;) {
        const auto result = attempt();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

}  // namespace njdeck::sys
