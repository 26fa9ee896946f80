// The runner's own lines on standard error: what a run did, and why a job or a submission
// could not go on.
#pragma once

#include "report/line_output.h"

#include <string_view>
#include <unistd.h>

namespace njdeck {

// One line on standard error; a write that fails leaves nothing else to tell it on.
inline void say(std::string_view line) { static_cast<void>(write_line(STDERR_FILENO, line)); }

}  // namespace njdeck
