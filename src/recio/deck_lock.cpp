// The deck's name opened and its file locked: a new file made at once when the name is free,
// else what is there opened without following a link, looked at twice under a guard, and
// opened again when another run replaced it while this one waited for its lock.
#include "recio/deck_lock.h"

#include "recio/deck_failure.h"
#include "recio/deck_link.h"
#include "recio/stray_sweep.h"
#include "recio/sys.h"
#include "report/diagnostics.h"
#include "report/stop_signals.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string_view>

namespace njdeck::deck_file {
namespace {

// Opens of a name that moves or vanishes under the run before the run gives up.
constexpr int most_reopens = 8;

constexpr std::string_view name_kept_moving = "the name kept moving to other files";

// Why a guarded connection refuses a deck, and why a checked run says --njoy would.
constexpr std::string_view not_a_file = "is a FIFO, a device or a socket, not a regular file";
constexpr std::string_view of_another_user = "belongs to another user";

// What the name's last component turned out to be.
enum class leaf_is : std::uint8_t { opened, directory, link, refused };

// Why a guarded connection does not write into the file; empty when it may, and always for an
// unguarded one.
std::string_view guard_refusal(const file_state& file, const sys::file_status& entry)
{
    return file.guarded ? refusal_for_njoy(entry) : std::string_view();
}

// A guarded connection opens without waiting, so that a FIFO swapped in after the look at the
// entry is found by the second look and never waited for.
int guard_flags(const file_state& file) { return file.guarded ? O_NONBLOCK : 0; }

// For reading too where the run may, so that the unchanged check reads the locked file.
sys::open_result open_regular(file_state& file)
{
    const sys::open_result opened =
        sys::open_at(file.folder, file.leaf, O_RDWR | O_NOCTTY | guard_flags(file));
    file.readable = opened.fd >= 0;
    if (opened.error != EACCES)
        return opened;
    return sys::open_at(file.folder, file.leaf, O_WRONLY | O_NOCTTY | guard_flags(file));
}

// The second look of a guarded connection, at the file it opened (not at a new one it made):
// one it may not write into is closed, and the deck refused.
bool refused_once_opened(file_state& file, call_site at)
{
    if (!file.guarded || file.created)
        return false;
    const sys::file_status opened = sys::status(file.fd);
    if (opened.error != 0)
        fail(file, "fstat", opened.error, at);
    file.refusal = guard_refusal(file, opened);
    if (file.refusal.empty())
        return false;
    end_connection(file, at);
    return true;
}

// Opens the leaf in its folder: a new file when the name is free (stop signals held from
// before it exists), else what is there, never through a link. A FIFO opened for writing
// waits for its reader.
leaf_is open_leaf(file_state& file, call_site at)
{
    for (int tries = 0;; ++tries) {
        if (tries == most_reopens)
            refuse(file, name_kept_moving, EAGAIN, at);
        hold_stops();
        sys::open_result opened = sys::open_at(file.folder, file.leaf, O_WRONLY | O_CREAT | O_EXCL);
        if (opened.fd >= 0) {
            file.fd = opened.fd;
            file.created = true;
            file.readable = false;
            return leaf_is::opened;
        }
        release_stops();
        if (opened.error != EEXIST)
            fail(file, "open", opened.error, at);
        const sys::file_status entry = sys::status_at(file.folder, file.leaf);
        if (entry.error == ENOENT)
            continue;
        if (entry.error != 0)
            fail(file, "fstatat", entry.error, at);
        if (entry.kind == sys::file_kind::link) {
            file.link = entry;
            return leaf_is::link;
        }
        if (entry.kind == sys::file_kind::directory)
            return leaf_is::directory;
        file.refusal = guard_refusal(file, entry);
        if (!file.refusal.empty())
            return leaf_is::refused;
        file.readable = false;
        opened = entry.kind == sys::file_kind::regular
                     ? open_regular(file)
                     : sys::open_at(file.folder, file.leaf, O_WRONLY | O_NOCTTY);
        if (opened.fd >= 0) {
            file.fd = opened.fd;
            file.created = false;
            return leaf_is::opened;
        }
        if (opened.error != ENOENT && opened.error != ELOOP)
            fail(file, "open", opened.error, at);
    }
}

// Resolves the path a component at a time from the working folder, each link under the rule,
// and opens its last component: opened, or a directory, or refused by the guard.
leaf_is resolve_and_open(file_state& file, file_buffers& buffers, call_site at)
{
    name_walk walk(file, buffers, at);
    for (;;) {
        walk.to_leaf(at);
        const leaf_is found = open_leaf(file, at);
        if (found != leaf_is::link)
            return found;
        walk.follow_leaf(at);
    }
}

void check_lock(file_state& file, int error, call_site at)
{
    if (error != 0 && !locking_unsupported(error))
        fail(file, "flock", error, at);
}

// A file this run has just made is locked at once when no other run holds it. Otherwise the
// other run opened it first and writes a whole deck there: stops are free while this run
// waits for it.
void lock_created(file_state& file, call_site at)
{
    const int error = sys::try_lock_exclusive(file.fd);
    if (error != EWOULDBLOCK) {
        check_lock(file, error, at);
        return;
    }
    release_stops();
    check_lock(file, sys::lock_exclusive(file.fd), at);
    hold_stops();
}

void lock_opened(file_state& file, call_site at)
{
    if (file.created)
        lock_created(file, at);
    else
        check_lock(file, sys::lock_exclusive(file.fd), at);
}

}  // namespace

std::string_view refusal_for_njoy(const sys::file_status& entry)
{
    if (!entry.regular())
        return not_a_file;
    return entry.owner == sys::effective_user() ? std::string_view() : of_another_user;
}

entry_is connect(file_state& file, file_buffers& buffers, call_site at)
{
    file.fresh_fd = -1;
    file.fresh_named = false;
    file.in_place_reason = {};
    file.refusal = {};
    file.njoy_refusal = {};
    for (;;) {
        const leaf_is found = resolve_and_open(file, buffers, at);
        sweep_strays_once(file.folder, file.run);
        if (found == leaf_is::refused ||
            (found == leaf_is::opened && refused_once_opened(file, at)))
            return entry_is::refused;
        if (found == leaf_is::directory) {
            hold_stops();
            return entry_is::directory;
        }
        lock_opened(file, at);
        file.old = sys::status(file.fd);
        if (file.old.error != 0)
            fail(file, "fstat", file.old.error, at);
        if (file.old.regular())
            hold_stops();
        // Another run replaced the file while this one waited for its lock.
        if (file.old.links != 0)
            break;
        end_connection(file, at);
    }
    file.way = file.old.regular() && !file.created ? route::replace : route::in_place;
    file.njoy_refusal = file.created ? std::string_view() : refusal_for_njoy(file.old);
    return entry_is::opened;
}

bool entry_still_locked(file_state& file, file_buffers& buffers, call_site at)
{
    for (int tries = 0;; ++tries) {
        const sys::file_status entry = sys::status_at(file.folder, file.leaf);
        if (entry.error == 0 && entry.kind != sys::file_kind::link && same_file(entry, file.old))
            return true;
        if (entry.error != 0 && entry.error != ENOENT)
            fail(file, "fstatat", entry.error, at);
        if (tries == most_reopens)
            refuse(file, name_kept_moving, EAGAIN, at);
        end_connection(file, at);
        release_stops();
        const entry_is found = connect(file, buffers, at);
        if (found == entry_is::directory)
            raise_diagnostic(diag::directory, deck_unit, {}, at);
        if (found == entry_is::refused)
            refuse(file, file.refusal, EACCES, at);
        if (file.way != route::replace)
            return false;
    }
}

}  // namespace njdeck::deck_file
