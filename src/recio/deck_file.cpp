// The deck's file: open and lock, then in place, left alone, or replaced in one step.
#include "recio/deck_file.h"

#include "recio/deck_writer.h"
#include "recio/sys.h"
#include "report/diagnostics.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace njdeck::deck_file {
namespace {

constexpr std::string_view fresh_prefix = ".";
constexpr std::string_view fresh_suffix = ".njdeck-tmp";

// How the deck's bytes reach its name.
enum class route : std::uint8_t {
    in_place,  // into the opened file from its first byte, cut at the end
    replace,   // into a file of its own, unless the opened file already holds the deck
};

struct deck_file_state {
    const char* path = nullptr;
    int fd = -1;           // the file the name held when its lock was taken
    bool created = false;  // this run made that file
    route way = route::in_place;
    sys::file_status old{};
    int fresh_fd = -1;  // the file of its own, once made
    char target[PATH_MAX] = {};  // the name it takes: the deck's, or the file a link names
    char fresh[PATH_MAX + fresh_prefix.size() + fresh_suffix.size()] = {};
    off_t written = 0;  // bytes handed to the file that receives the deck
    char compared[output_block_bytes] = {};
};

deck_file_state file;

// Removes what a failed deck leaves behind: a file of its own, or a new deck not finished.
// The name's old deck, where there was one, stays whole.
void remove_unfinished()
{
    if (file.fresh_fd >= 0) {
        static_cast<void>(sys::close(file.fresh_fd));
        static_cast<void>(sys::remove_name(file.fresh));
        file.fresh_fd = -1;
    }
    if (file.created)
        static_cast<void>(sys::remove_name(file.path));
}

[[noreturn]] void fail(std::string_view call, int error, call_site at)
{
    remove_unfinished();
    raise_io_error(deck_unit, call, error, at);
}

// File systems that cannot lock (some network and FUSE ones) get their decks unlocked.
bool locking_unsupported(int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

void check_lock(int error, call_site at)
{
    if (error != 0 && !locking_unsupported(error))
        fail("flock", error, at);
}

// A file this run has just made is locked at once when no other run holds it. Otherwise the
// other run opened it first and writes a whole deck there: stops are free while this run
// waits for it.
void lock_created(call_site at)
{
    const int error = sys::try_lock_exclusive(file.fd);
    if (error != EWOULDBLOCK) {
        check_lock(error, at);
        return;
    }
    release_stops();
    check_lock(sys::lock_exclusive(file.fd), at);
    hold_stops();
}

// The name opened, created when it is free; -1 for a directory.
int open_name(call_site at)
{
    hold_stops();
    sys::open_result opened = sys::create_new(file.path);
    file.created = opened.fd >= 0;
    if (opened.error == EEXIST) {
        release_stops();
        opened = sys::open_existing(file.path);
    }
    if (opened.fd < 0 && opened.error != EISDIR)
        fail("open", opened.error, at);
    return opened.fd;
}

void lock_opened(call_site at)
{
    if (file.created) {
        lock_created(at);
    } else {
        check_lock(sys::lock_exclusive(file.fd), at);
        hold_stops();
    }
}

route route_for(const sys::file_status& st)
{
    return st.regular && st.links == 1 && !file.created ? route::replace : route::in_place;
}

// Where the deck's bytes go now.
int receiving_fd() { return file.fresh_fd >= 0 ? file.fresh_fd : file.fd; }

void put_text(char*& at, std::string_view text)
{
    at = std::copy(text.begin(), text.end(), at);
}

// The name the new file takes: the deck's own, or for a symbolic link the file it names, so
// that the link stays a link. False when the link cannot be followed.
bool find_target()
{
    char link[PATH_MAX];
    const int error = sys::link_target(file.path, link, sizeof link);
    if (error == EINVAL) {
        const std::string_view path = file.path;
        *std::copy(path.begin(), path.end(), file.target) = '\0';
        return true;
    }
    return error == 0 && ::realpath(file.path, file.target) != nullptr;
}

// ".NAME.njdeck-tmp" in the target's folder.
void name_fresh_file()
{
    const std::string_view target = file.target;
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    char* at = file.fresh;
    put_text(at, target.substr(0, base));
    put_text(at, fresh_prefix);
    put_text(at, target.substr(base));
    put_text(at, fresh_suffix);
    *at = '\0';
}

// The name of the deck's file of its own; false when there is none (a link that cannot be
// followed, a path too long).
bool named_fresh_file()
{
    if (!find_target() ||
        std::strlen(file.target) + fresh_prefix.size() + fresh_suffix.size() >= sizeof file.fresh)
        return false;
    name_fresh_file();
    return true;
}

// A file left by a run that was killed is removed, once, and made anew.
sys::open_result create_fresh_file()
{
    sys::open_result made = sys::create_beside(file.fresh, file.old.mode);
    if (made.error == EEXIST && sys::remove_name(file.fresh) == 0)
        made = sys::create_beside(file.fresh, file.old.mode);
    return made;
}

bool took_old_owner_and_mode(int fd)
{
    return sys::set_owner(fd, file.old.owner, file.old.group) == 0 &&
           sys::set_mode(fd, file.old.mode) == 0;
}

// A file of its own that a killed run left beside a deck that needs none now goes.
void remove_stray_file()
{
    if (named_fresh_file())
        static_cast<void>(sys::remove_name(file.fresh));
}

// Makes the file of its own; where it cannot be made as the old one is, the deck is written
// in place instead.
void make_fresh_file()
{
    file.way = route::in_place;
    if (!named_fresh_file())
        return;
    const sys::open_result made = create_fresh_file();
    if (made.fd < 0)
        return;
    if (!took_old_owner_and_mode(made.fd)) {
        static_cast<void>(sys::close(made.fd));
        static_cast<void>(sys::remove_name(file.fresh));
        return;
    }
    file.fresh_fd = made.fd;
    file.way = route::replace;
}

// One write of the bytes. A short write gets one more attempt for the rest, so that the
// reason the file takes no more (a full disk, a size limit) can be named, and then ends the
// run whatever that attempt did: EIO stands for a reason the system did not give.
void write_all(std::span<const char> bytes, call_site at)
{
    const int fd = receiving_fd();
    const sys::io_result first = sys::write(fd, bytes.data(), bytes.size());
    if (first.error != 0)
        fail("write", first.error, at);
    if (first.bytes < bytes.size()) {
        const sys::io_result second =
            sys::write(fd, bytes.data() + first.bytes, bytes.size() - first.bytes);
        fail("write", second.error != 0 ? second.error : EIO, at);
    }
    file.written += static_cast<off_t>(bytes.size());
}

// True when the name's file holds exactly the deck's bytes. A file that cannot be read
// counts as different.
bool holds_already(std::span<const char> deck)
{
    if (file.old.size != static_cast<off_t>(deck.size()))
        return false;
    const sys::open_result reading = sys::open_for_reading(file.path);
    if (reading.fd < 0)
        return false;
    const sys::io_result got = sys::read_at(reading.fd, file.compared, deck.size(), 0);
    static_cast<void>(sys::close(reading.fd));
    return got.error == 0 && got.bytes == deck.size() &&
           std::equal(deck.begin(), deck.end(), file.compared);
}

void close_checked(int fd, call_site at)
{
    if (const int error = sys::close(fd); error != 0)
        fail("close", error, at);
}

// The new file is closed (a close that fails may mean its bytes were not stored) and takes
// the name; the old one, which only this run's descriptor still holds, is closed after it,
// and so is its lock: a run waiting for that lock sees the file gone and opens the name
// again.
void put_fresh_in_place(call_site at)
{
    close_checked(file.fresh_fd, at);
    file.fresh_fd = -1;
    if (const int error = sys::replace_name(file.fresh, file.target); error != 0) {
        static_cast<void>(sys::remove_name(file.fresh));
        fail("rename", error, at);
    }
}

// An older, longer deck leaves bytes behind the new one, whether it was there before the run
// or came between this run's create and its lock; devices have no length.
void cut_in_place(call_site at)
{
    if (!file.old.regular || file.old.size <= file.written)
        return;
    if (const int error = sys::truncate(file.fd, file.written); error != 0)
        fail("ftruncate", error, at);
}

void end_connection(call_site at)
{
    close_checked(file.fd, at);
    file.fd = -1;
    file.created = false;
}

}  // namespace

bool open(const char* path, call_site at)
{
    file.path = path;
    file.written = 0;
    file.fresh_fd = -1;
    for (;;) {
        file.fd = open_name(at);
        if (file.fd < 0) {
            hold_stops();
            return false;
        }
        lock_opened(at);
        file.old = sys::status(file.fd);
        if (file.old.error != 0)
            fail("fstat", file.old.error, at);
        // Another run replaced the file while this one waited for its lock.
        if (file.old.links != 0)
            break;
        end_connection(at);
    }
    file.way = route_for(file.old);
    return true;
}

void write(std::span<const char> bytes, call_site at)
{
    if (file.way == route::replace && file.fresh_fd < 0)
        make_fresh_file();
    write_all(bytes, at);
}

void finish(std::span<const char> rest, bool deck_is_whole, call_site at)
{
    if (file.way == route::replace && deck_is_whole && holds_already(rest)) {
        remove_stray_file();
        end_connection(at);
        return;
    }
    if (!rest.empty())
        write(rest, at);
    if (file.fresh_fd >= 0)
        put_fresh_in_place(at);
    else
        cut_in_place(at);
    end_connection(at);
}

void close_untouched(call_site at)
{
    if (file.fd >= 0)
        end_connection(at);
}

}  // namespace njdeck::deck_file
