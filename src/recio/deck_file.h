// The file side of a deck: the name opened (created when it is free) and locked, and the way
// the deck's bytes take the name's place.
// - A new file, a device, a FIFO, or a file with more than one link is written in place
//   from its first byte and cut to the deck's length at the end.
// - An existing ordinary file (or the file a symbolic link names) that already holds exactly
//   the deck is left alone: its bytes, time stamps and inode stay.
// - Any other existing ordinary file is replaced in one step: the deck goes into a file of
//   its own beside it (".NAME.njdeck-tmp", with the old file's mode, owner and group), which
//   then takes the old file's name with rename, so that the name holds the old deck whole or
//   the new deck whole whatever ends the process. Where such a file cannot be made (a folder
//   the run cannot write, an owner it cannot set), the deck is written in place.
// Every failure raises diagnostic 22 (unit 1) and ends the process; before it does, a file of
// its own is removed, and so is a new file this run created and had not finished.
#pragma once

#include "report/call_site.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace njdeck::deck_file {

// Opens the name and takes its lock (waiting while another run holds it). Stop signals are
// held from before a new file exists, and from the lock on for a file that exists; a stop
// that comes while the open or the lock waits for another process ends the run at once.
// Returns false when the name is a directory.
bool open(const char* path, call_site at);

// Hands bytes of the deck, in order, to the file that receives them.
void write(std::span<const char> bytes, call_site at);

// Ends the deck whose last bytes are rest; deck_is_whole when no byte was handed to write
// before, so that rest is the whole deck and may be compared with what the name holds.
// Closes the files, which releases the lock.
void finish(std::span<const char> rest, bool deck_is_whole, call_site at);

// Closes a name that was opened but received no line: the file stays as it was.
void close_untouched(call_site at);

// Why the last deck finished, an existing ordinary file, was written in place rather than
// replaced in one step (several hard links, a folder the run cannot write, ...); empty when
// it was not.
std::string_view in_place_reason();

}  // namespace njdeck::deck_file
