// njdeck's own I/O failures in a --njoy run end as every I/O failure does, with diagnostic
// 22, followed by a line that names the file.
#pragma once

#include "runner/safe_folder.h"

namespace njdeck {

// The unit diagnostic 22 names for the files of a --njoy run (build.ninja, lib/, log/,
// work/).
inline constexpr int library_unit = 7;

[[noreturn]] void raise_runner_io_error(const io_failure& failure);

}  // namespace njdeck
