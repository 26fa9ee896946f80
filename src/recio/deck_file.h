// The file side of a deck: the name resolved and opened (created when it is free) and
// locked, and the way the deck's bytes take the name's place.
// - The name is resolved a component at a time; a symbolic link on the way (or at the name)
//   is followed only when its owner is the run's user, or the owner of the folder that holds
//   it when that owner is the run's user or root, or when no other user can write that
//   folder. Any other link refuses the deck.
// - A new file, a device or a FIFO is written in place from its first byte and cut to the
//   deck's length at the end.
// - An existing ordinary file (or the file a link names) that already holds exactly the deck
//   is left alone: its bytes, time stamps and inode stay, whatever its links.
// - Any other existing ordinary file is replaced in one step, once its folder's entry is
//   proved to hold the locked file still: the deck goes into a file of its own in that
//   folder (unnamed where the file system allows, mode 0600, then given the old file's
//   extended attributes, owner, group and mode), which is named ".NAME.RANDOM.njdeck-tmp"
//   and renamed over the entry, so that the name holds the old deck whole or the new deck
//   whole whatever ends the process. Where that cannot keep what the old file had (several
//   hard links, a folder the run cannot write, an owner it cannot set, an attribute it
//   cannot copy, a mount point), the deck is written in place, and in_place_reason says why.
// - The strays of killed runs are swept once per run and folder.
// - A guarded connection (the decks of a run that hands them to NJOY) writes only into a new
//   file or a regular file of the run's user: a FIFO, a device or another user's file at the
//   name is left as it is, looked at before it is opened and again once it is, and the deck
//   is refused with the reason.
// Every failure raises diagnostic 22 (unit 1) and ends the process; before it does, a file of
// its own is removed, and so is a new file this run created and had not finished.
// The parts: deck_link (the name resolved), deck_lock (the name opened and locked, the
// guard), deck_replace (the deck's bytes to the name), fresh_name (the names of the files of
// their own), stray_sweep (those that killed runs left), deck_failure (the end of a failed
// deck); deck_state.h holds what they share.
#pragma once

#include "recio/deck_state.h"
#include "report/call_site.h"

#include <span>
#include <string_view>

namespace njdeck::deck_file {

// The file side of the run's decks, one at a time: made once for the run, which passes it
// to each deck.
class connection {
public:
    connection() = default;
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection() = default;

    // Opens the name and takes its lock (waiting while another run holds it). Stop signals
    // are held from before a new file exists, and from the lock on for an ordinary file that
    // exists; a stop that comes while the open or the lock waits for another process, or
    // while a FIFO or a device is written, ends the run at once. A refused deck leaves the
    // name as it was, its stops not held.
    entry_is open(const char* path, call_site at);

    // From now on, the run's decks go only into new files or regular files of the run's user.
    void guard() { state_.guarded = true; }
    // Why open refused the deck last; empty when it did not.
    std::string_view refusal() const { return state_.refusal; }
    // Why a guard would have refused the deck connected last; empty when it would not (and
    // for a guarded connection, which refuses it instead).
    std::string_view njoy_refusal() const { return state_.njoy_refusal; }

    // Hands bytes of the deck, in order, to the file that receives them.
    void write(std::span<const char> bytes, call_site at);

    // Ends the deck whose last bytes are rest; deck_is_whole when no byte was handed to
    // write before, so that rest is the whole deck and may be compared with what the name
    // holds. Closes the files, which releases the lock.
    void finish(std::span<const char> rest, bool deck_is_whole, call_site at);

    // Closes a name that was opened but received no line: the file stays as it was.
    void close_untouched(call_site at);

    // Why the last deck finished, an existing ordinary file, was written in place rather
    // than replaced in one step (several hard links, a folder the run cannot write, ...);
    // empty when it was not.
    std::string_view in_place_reason() const { return state_.in_place_reason; }

private:
    file_state state_;
    file_buffers buffers_{};
};

}  // namespace njdeck::deck_file
