// A folder's strays swept: a stray goes unless a run holds the lock of its deck, since that
// run may be about to rename it.
#include "recio/stray_sweep.h"

#include "recio/deck_failure.h"
#include "recio/fresh_name.h"
#include "recio/sys.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <string_view>

namespace njdeck::deck_file {
namespace {

void sweep_entry(int folder, const char* name)
{
    const std::string_view deck = deck_of_stray(name);
    if (deck.empty() || deck.size() > NAME_MAX)
        return;
    char deck_name[NAME_MAX + 1];
    *std::copy(deck.begin(), deck.end(), deck_name) = '\0';
    const sys::file_status stray = sys::status_at(folder, name);
    if (stray.error != 0 || stray.kind == sys::file_kind::directory)
        return;
    const sys::file_status entry = sys::status_at(folder, deck_name);
    if (entry.error == 0 && entry.kind == sys::file_kind::regular) {
        const sys::open_result deck_file =
            sys::open_at(folder, deck_name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (deck_file.fd < 0)
            return;
        const int error = sys::try_lock_exclusive(deck_file.fd);
        if (error == 0 || locking_unsupported(error))
            static_cast<void>(sys::remove_name_at(folder, name));
        close_quietly(deck_file.fd);
        return;
    }
    if (entry.error == 0 || entry.error == ENOENT)
        static_cast<void>(sys::remove_name_at(folder, name));
}

void sweep_entry_of(const char* name, sys::file_kind, void* context)
{
    sweep_entry(*static_cast<const int*>(context), name);
}

// True the first time the run meets this folder.
bool first_time_in_folder(int folder, run_state& run)
{
    if (folder == sys::working_folder) {
        const bool first = !run.working_folder_swept;
        run.working_folder_swept = true;
        return first;
    }
    const sys::file_status status = sys::status(folder);
    if (status.error != 0 || run.swept_count == most_swept_folders)
        return false;
    const auto swept = run.swept.begin();
    const auto end = swept + static_cast<std::ptrdiff_t>(run.swept_count);
    if (std::any_of(swept, end, [&](const swept_folder& f) {
            return f.device == status.device && f.inode == status.inode;
        }))
        return false;
    run.swept[run.swept_count++] = {status.device, status.inode};
    return true;
}

}  // namespace

void sweep_strays(int folder, run_state& run)
{
    if (first_time_in_folder(folder, run))
        static_cast<void>(sys::scan_folder(folder, sweep_entry_of, &folder));
}

}  // namespace njdeck::deck_file
