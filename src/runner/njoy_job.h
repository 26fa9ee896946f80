// The per-deck job, njdeck --njoy-run: one deck through NJOY, on its own, with everything it
// needs in its arguments, so that ninja, a shell loop or a cluster's scheduler runs it alike:
//   njdeck --njoy-run --key KEY --deck DECK --neutron TAPE --photo TAPE --njoy NJOY
//          --folder DIR --sha256 HEX --deck-id ID --neutron-id ID --photo-id ID [--timeout S]
// Every path is absolute. HEX is the SHA-256 of the deck the plan wrote, each ID a file's
// identity as the plan found it (planned_inputs.h), so that the command stays the same from
// run to run while nothing changes. DIR holds lib/, log/ and work/ (made when missing). The
// job exits at once with 0, touching nothing, when the deck holds the bytes planned and the
// material is current by content (content_check.h). Otherwise it reads the deck once, through one
// descriptor, and opens each tape: a deck that is not a regular file of this user's or whose
// SHA-256 is not HEX is the class "deck changed", a tape whose identity is not its ID
// "tape changed: PATH", and NJOY does not run. Else it runs NJOY in a fresh work/KEY/ with the
// deck's checked bytes (a copy there) on standard input and tape20 and tape40 links to
// /proc/self/fd/N of the checked tapes' descriptors, which NJOY inherits, so that NJOY reads
// the files that were checked whatever happens to their names; for at most S seconds (no bound
// when S is 0 or not given); keeps NJOY's listing as log/KEY.output and its terminal output as
// log/KEY.log; on success moves the five outputs and their manifest (manifest.h) into lib/,
// each by rename, with the stop signals held across the six, and removes work/KEY/ (kept on
// failure); and writes log/KEY.status last, by rename, with the digests of the deck and tapes
// NJOY read and NJOY's identity (njoy_identity.h).
// Exit status: 0 ok or already current, 8 the NJOY run failed (its class is in the status
// file), 12 the job's own I/O failure or arguments it cannot use. A stop signal (SIGINT,
// SIGTERM, SIGHUP) ends NJOY, and the job then dies by that signal, leaving no status file.
#pragma once

#include "runner/job_arguments.h"

#include <span>

namespace njdeck {

// Runs the job and ends the process with its exit status.
[[noreturn]] void run_njoy_job(std::span<const char* const> arguments);

}  // namespace njdeck
