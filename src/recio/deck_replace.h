// How a deck's bytes reach its name once the name is connected: into the locked file from its
// first byte (cut to the deck's length at the end), or into a file of its own in the same
// folder that then takes the name's place in one step, so that the name holds the old deck
// whole or the new deck whole whatever ends the process. Where a file of its own cannot keep
// what the old file had, the deck is written in place, and file.in_place_reason says why.
#pragma once

#include "recio/deck_failure.h"
#include "recio/deck_state.h"
#include "recio/sys.h"
#include "report/call_site.h"

#include <span>

namespace njdeck::deck_file {

// Hands the bytes to the file that receives the deck (the file of its own once made, else
// the locked file) in one write. A short write gets one more attempt for the rest, so that the
// reason the file takes no more (a full disk, a size limit) can be named, and then fails the
// deck (diagnostic 22, "write") whatever that attempt did: EIO stands for a reason the system
// did not give.
void write_all(file_state& file, std::span<const char> bytes, call_site at);

// True when the locked file holds exactly the deck's bytes. A file that cannot be read counts
// as different.
bool holds_already(const file_state& file, file_buffers& buffers, std::span<const char> deck);

// Makes the file of its own for a deck that replaces the locked file, once the name's entry is
// proved to hold the locked file still (the name is connected again where it moved): mode 0600
// first, then the old file's extended attributes, owner, group and mode. Where it cannot be
// made so, or the name connected again takes its deck in place, file.way becomes in_place.
void make_fresh_file(file_state& file, file_buffers& buffers, call_site at);

// Puts the finished file of its own in the name's place (renamed over it); where the name
// cannot be renamed over, its bytes go into the locked file instead.
void put_fresh_in_place(file_state& file, file_buffers& buffers, call_site at);

// Cuts the locked file to the deck's length where it is an ordinary file longer than that: an
// older, longer deck leaves bytes behind the new one, whether it was there before the run or
// came between this run's create and its lock; devices have no length.
inline void cut_in_place(file_state& file, call_site at)
{
    if (!file.old.regular() || file.old.size <= file.written)
        return;
    if (const int error = sys::truncate(file.fd, file.written); error != 0)
        fail(file, "ftruncate", error, at);
}

}  // namespace njdeck::deck_file
