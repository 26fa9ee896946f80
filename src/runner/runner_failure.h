// njdeck's own I/O failures in a --njoy run end as every I/O failure does, with diagnostic
// 22, followed by a line that names the file.
#pragma once

#include "report/diagnostics.h"
#include "runner/safe_folder.h"

#include <cstddef>

namespace njdeck {

// The unit diagnostic 22 names for the files of a --njoy run (build.ninja, lib/, log/,
// work/).
inline constexpr int library_unit = 7;

[[noreturn]] void raise_runner_io_error(const io_failure& failure);

// The line after the location line of such a failure: " The file is PATH."; 0 for any other.
std::size_t compose_runner_failure_line(diag number, int unit, char* out, std::size_t out_size);

// For --njoy-run and --njoy-summary, which make no material run: their ends add the line
// above.
void use_runner_end_lines();

}  // namespace njdeck
