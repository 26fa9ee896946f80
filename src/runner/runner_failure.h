// njdeck's own I/O failures in a --njoy run end as every I/O failure does, with diagnostic
// 22, followed by a line that names the file.
#pragma once

#include "report/diagnostics.h"
#include "runner/safe_folder.h"

#include <array>
#include <cstddef>

namespace njdeck {

// The unit diagnostic 22 names for the files of a --njoy run (build.ninja, lib/, log/,
// work/).
inline constexpr int library_unit = 7;

// The file whose call failed, kept by the run's end lines for the line after the location
// line.
class runner_failure {
public:
    // Keeps the failure's path, then ends the process with diagnostic 22 for library_unit.
    [[noreturn]] void raise(const io_failure& failure);
    // The line after the location line of such a failure: " The file is PATH."; 0 for any
    // other, or before a failure.
    std::size_t compose_line(diag number, int unit, char* out, std::size_t out_size) const;

private:
    std::array<char, 1024> path_{};
    std::size_t length_ = 0;
};

// The ends of --njoy-run and --njoy-summary, which make no material run: they add the line
// above.
class runner_end_lines final : public end_lines {
public:
    runner_failure failure;

    std::size_t failure_context(diag number, int unit, char* out,
                                std::size_t out_size) const override
    {
        return failure.compose_line(number, unit, out, out_size);
    }
    std::size_t closing_line(char*, std::size_t) const override { return 0; }
};

}  // namespace njdeck
