// The connection of a deck's name: the file the name holds opened (made when the name is
// free) and locked, until the file locked is still the one the name holds; and the guard of
// a run that hands its decks to NJOY.
#pragma once

#include "recio/deck_failure.h"
#include "recio/deck_state.h"
#include "recio/sys.h"
#include "report/call_site.h"

#include <string_view>

namespace njdeck::deck_file {

// Why a run under --njoy does not write a deck into the existing file the status describes;
// empty when it may (a regular file of the run's user).
std::string_view refusal_for_njoy(const sys::file_status& entry);

// Opens file.path under the link rule and takes its lock (waiting while another run holds
// it), until the file locked is still the one the name holds; sweeps the strays of each
// folder the name leads to once per run. Then file.old holds the locked file's status and
// file.way the route of its deck. Stop signals are held from before a new file exists, and
// from the status query on for an ordinary file that exists; a refused deck leaves them as
// they were, a directory holds them. Fails the deck (diagnostic 22) for a call that fails.
entry_is connect(file_state& file, file_buffers& buffers, call_site at);

// Whether the name's entry still holds the locked file, so that a rename over it replaces that
// file and no other. Where the name moved meanwhile, it is connected again (a directory there
// raises diagnostic 72, a refused deck diagnostic 22): true once the entry holds the file
// locked, false when the file connected then is not to be replaced (file.way in_place).
bool entry_still_locked(file_state& file, file_buffers& buffers, call_site at);

// Closes the locked file, which releases its lock; the deck's connection ends.
inline void end_connection(file_state& file, call_site at)
{
    close_checked(file, file.fd, at);
    file.fd = -1;
    file.created = false;
}

}  // namespace njdeck::deck_file
