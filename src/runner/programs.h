// The programs a --njoy run needs, found: NJOY is $NJOY, else njoy on the PATH; ninja (needed
// only when njdeck runs it) and Slurm's commands are on the PATH; and njdeck itself, which
// build.ninja and the job arrays run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace njdeck {

// The absolute path of an executable file: a name with a / as it stands (made absolute),
// else the first match on the PATH. Nothing when there is none; io_failure (getcwd) when a
// relative name's current folder cannot be told.
std::optional<std::string> find_program(const std::string& name);

// $NJOY when it is set and not empty, else "njoy".
std::string njoy_name();

// Why $NJOY, set and not empty, is no program (find_program finds none by it): "names no
// file", "is a folder", "is not executable" for a name with a /, "is no program on the PATH"
// for one without. Nothing when NJOY is not set.
std::optional<std::string_view> why_njoy_is_no_program();

// njdeck itself, absolute (/proc/self/exe).
std::string own_program();

// The current folder, absolute.
std::string current_folder();

}  // namespace njdeck
