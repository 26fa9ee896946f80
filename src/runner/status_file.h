// log/KEY.status: what one per-deck job found, written last and by rename, so that a status
// file that exists is the whole status of a job that finished. One field a line, its name, a
// TAB and its value:
//   class  module  message  njoy_seconds  job_seconds  started  ended  njoy_warnings  peak_memory
//   deck_sha256  neutron_sha256  photo_sha256  njoy_object (one a file)  njoy_version
// (started and ended in seconds since the epoch; njoy_warnings the number of NJOY's own
// "---message from" lines in its listing; peak_memory NJOY's peak resident bytes, 0 when not
// known; a value holds no TAB and no line end; an njoy_object line holds the file's SHA-256,
// a TAB and its path).
#pragma once

#include "runner/run_class.h"
#include "runner/njoy_identity.h"
#include "runner/safe_folder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace njdeck {

// The SHA-256 of the files a material's run reads: its deck and its two tapes.
struct input_digests {
    std::string deck;
    std::string neutron;
    std::string photo;

    bool operator==(const input_digests&) const = default;
};

struct job_status {
    run_class result;
    double njoy_seconds = 0;  // the NJOY run's own time
    double job_seconds = 0;   // the whole job's, NJOY's included
    double started = 0;       // the job's start and end, seconds since the epoch
    double ended = 0;
    std::size_t njoy_warnings = 0;  // NJOY's messages in its listing (log/KEY.messages)
    std::uint64_t peak_memory_bytes = 0;  // NJOY's peak resident memory; 0 when not known
    input_digests inputs;     // what the outputs were made from
    njoy_identity njoy;       // the NJOY that made them
    std::string njoy_version; // its version line, " njoy 2016.78  03Feb25" without the blanks around
};

inline constexpr std::string_view status_suffix = ".status";
// log/KEY.started: written first by every job, so that a job that left no status file is
// told apart from one that never started.
inline constexpr std::string_view started_suffix = ".started";

std::string status_text(const job_status& status);
// The status of a status file's text; nothing when it is not one.
std::optional<job_status> parse_status(std::string_view text);

void write_status(const folder& log, std::string_view key, const job_status& status);
std::optional<job_status> read_status(const folder& log, std::string_view key);

// A text as one value of a TAB-separated line: each TAB, line end or other control
// character becomes a blank.
std::string one_value(std::string_view text);

}  // namespace njdeck
