// The run driver: reads material blocks until an end-marker key and writes one deck per
// complete block. It never returns: the run ends through end_run or a diagnostic.
#pragma once

#include "recio/byte_source.h"

namespace njdeck {

[[noreturn]] void run(byte_source& input);

}  // namespace njdeck
