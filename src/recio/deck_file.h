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
#pragma once

#include "recio/sys.h"
#include "report/call_site.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace njdeck::deck_file {

// The most bytes one deck is compared or copied in, at a time.
inline constexpr std::size_t compare_bytes = 8192;
// Folders whose strays one run sweeps; folders met after them are not swept.
inline constexpr std::size_t most_swept_folders = 256;
// The most the system allows for the names of a file's attributes, and for one value.
inline constexpr std::size_t attribute_list_bytes = 65536;
inline constexpr std::size_t attribute_value_bytes = 65536;

// What the name held once the connection was made.
enum class entry_is : std::uint8_t {
    opened,     // a file to write the deck into, locked
    directory,  // a folder: no deck can be written there
    refused,    // under a guard, a file the deck is not written into (refusal says why)
};

// How the deck's bytes reach its name.
enum class route : std::uint8_t {
    in_place,  // into the opened file from its first byte, cut at the end
    replace,   // into a file of its own, unless the opened file already holds the deck
};

struct swept_folder {
    dev_t device;
    ino_t inode;
};

// What the run keeps across decks: the folders whose strays are gone, the random names.
struct run_state {
    bool working_folder_swept = false;
    std::array<swept_folder, most_swept_folders> swept{};
    std::size_t swept_count = 0;
    std::uint64_t random = 0;
    bool random_seeded = false;
    // Whether the working folder has a default ACL, which its new files take; once known.
    bool working_folder_acl_known = false;
    bool working_folder_has_acl = true;
};

// The deck being connected or written.
struct file_state {
    const char* path = nullptr;
    int folder = sys::working_folder;  // the folder that holds the file, once resolved
    bool own_folder = false;           // folder is a descriptor this run opened
    char leaf[NAME_MAX + 1] = {};      // the file's name in that folder
    int fd = -1;           // the file the name held when its lock was taken
    bool created = false;  // this run made that file
    bool readable = false;
    route way = route::in_place;
    sys::file_status old{};
    sys::file_status link{};  // the last link met while resolving
    int fresh_fd = -1;          // the file of its own, once made
    bool fresh_named = false;   // ... and given the name fresh
    char fresh[NAME_MAX + 1] = {};
    off_t written = 0;  // bytes handed to the file that receives the deck
    std::string_view in_place_reason;
    bool guarded = false;
    std::string_view refusal;  // why a guarded connection refused the deck last
    std::string_view njoy_refusal;  // why a guard would have refused the deck connected last
    run_state run;
};

// The large buffers of the name's resolution, the unchanged check and the attribute copy.
struct file_buffers {
    char pending[PATH_MAX];  // the part of the name still to resolve
    char composed[PATH_MAX];
    char compared[compare_bytes];
    char attribute_names[attribute_list_bytes];
    char attribute_value[attribute_value_bytes];
};

// Why a run under --njoy does not write a deck into the existing file the status describes;
// empty when it may (a regular file of the run's user).
std::string_view refusal_for_njoy(const sys::file_status& entry);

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
