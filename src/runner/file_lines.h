// The lines of a file in a run's folder, read through in large blocks (no call per line), for
// the checks of NJOY's listing and output tapes, which can run to tens of MiB.
#pragma once

#include "runner/safe_folder.h"

#include <functional>
#include <string_view>

namespace njdeck {

// A line longer than this is handed on cut to it; none of NJOY's text files has one.
inline constexpr std::size_t longest_file_line = 4096;

// Calls each(line) for every line of the file name in the folder (a link is not followed),
// without its LF or CR LF, until each returns false. False when the file is missing; a read
// that fails throws io_failure.
bool each_file_line(const folder& in, std::string_view name,
                    const std::function<bool(std::string_view)>& each);

}  // namespace njdeck
