// What the file side of the run's decks keeps: across the run (the folders whose strays are
// gone, the random names, the working folder's ACL), for the deck connected (its folder and
// name, its files, the route of its bytes and the reasons given), and the large buffers of the
// name's resolution, the unchanged check and the attribute copy. Each part of a deck's file
// (deck_link, deck_lock, deck_replace, stray_sweep, fresh_name, deck_failure) works on these.
#pragma once

#include "recio/sys.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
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

}  // namespace njdeck::deck_file
