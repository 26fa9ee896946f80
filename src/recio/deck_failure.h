// The end of a deck that fails: what it leaves behind goes (a file of its own, a new deck not
// finished), then diagnostic 22 (unit 1) ends the run. Also the small helpers on descriptors
// and locks that every part of a deck's file shares.
#pragma once

#include "recio/deck_state.h"
#include "recio/sys.h"
#include "report/call_site.h"

#include <cerrno>
#include <string_view>

namespace njdeck::deck_file {

// Closes a descriptor whose close cannot change the deck's outcome.
inline void close_quietly(int fd) { static_cast<void>(sys::close(fd)); }

inline bool same_file(const sys::file_status& a, const sys::file_status& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// File systems that cannot lock (some network and FUSE ones) get their decks unlocked.
inline bool locking_unsupported(int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

// Removes what a failed deck leaves behind, then raises diagnostic 22 for the call.
[[noreturn]] void fail(file_state& file, std::string_view call, int error, call_site at);

// The same for a deck the run will not write: diagnostic 22 for "open", with the reason.
[[noreturn]] void refuse(file_state& file, std::string_view reason, int error, call_site at);

// Closes fd; a close that fails fails the deck.
inline void close_checked(file_state& file, int fd, call_site at)
{
    if (const int error = sys::close(fd); error != 0)
        fail(file, "close", error, at);
}

}  // namespace njdeck::deck_file
