// The deck's file: the name resolved and opened, the file locked, then written in place, left
// alone, or replaced in one step.
#include "recio/deck_file.h"

#include "recio/deck_writer.h"
#include "recio/sys.h"
#include "report/diagnostics.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace njdeck::deck_file {
namespace {

constexpr std::string_view fresh_prefix = ".";
constexpr std::string_view fresh_suffix = ".njdeck-tmp";
constexpr std::size_t random_chars = 12;
constexpr std::string_view random_alphabet = "abcdefghijklmnopqrstuvwxyz012345";
static_assert(random_alphabet.size() == 32);

// Links followed in resolving one name, as the kernel allows.
constexpr int most_links = 40;
// Opens of a name that moves or vanishes under the run before the run gives up.
constexpr int most_reopens = 8;
// Fresh names tried for a file of its own before the deck is written in place.
constexpr int most_fresh_names = 8;

// Why an existing deck was written in place rather than replaced in one step.
constexpr std::string_view several_links = "it has more than one hard link";
constexpr std::string_view folder_not_writable = "the run cannot make a file in its folder";
constexpr std::string_view owner_not_settable =
    "the run cannot give a new file its owner, group and mode";
constexpr std::string_view no_descriptors = "the run has no file descriptor left";
constexpr std::string_view no_inodes = "its file system has no room for another file";
constexpr std::string_view attribute_not_copied =
    "an extended attribute or ACL of it cannot be copied";
constexpr std::string_view mount_point = "it is a mount point";
constexpr std::string_view not_movable = "a new file cannot be moved into its place";
constexpr std::string_view not_makeable = "a new file cannot be made beside it";

constexpr std::string_view refused_link =
    "a symbolic link of another user in a folder that other users can write";
constexpr std::string_view name_kept_moving = "the name kept moving to other files";

// Why a guarded connection refuses a deck, and why a checked run says --njoy would.
constexpr std::string_view not_a_file = "is a FIFO, a device or a socket, not a regular file";
constexpr std::string_view of_another_user = "belongs to another user";

constexpr std::string_view acl_attribute = "system.posix_acl_access";
constexpr std::string_view default_acl_attribute = "system.posix_acl_default";

// What the name resolved to.
enum class leaf_is : std::uint8_t { opened, directory, link, refused };

// The unchanged check compares a deck that the output block holds whole.
static_assert(compare_bytes >= output_block_bytes);

void close_quietly(int fd) { static_cast<void>(sys::close(fd)); }

bool same_file(const sys::file_status& a, const sys::file_status& b)
{
    return a.device == b.device && a.inode == b.inode;
}

std::string_view without_leading_slashes(std::string_view name)
{
    name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
    return name;
}

// File systems that cannot lock (some network and FUSE ones) get their decks unlocked.
bool locking_unsupported(int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

// The deck a stray of the naming pattern was made for, or nothing for another name.
std::string_view deck_of_stray(std::string_view name)
{
    if (!name.starts_with(fresh_prefix) || !name.ends_with(fresh_suffix))
        return {};
    name.remove_prefix(fresh_prefix.size());
    name.remove_suffix(fresh_suffix.size());
    if (name.size() > random_chars + 1 && name[name.size() - random_chars - 1] == '.' &&
        name.substr(name.size() - random_chars).find_first_not_of(random_alphabet) ==
            std::string_view::npos)
        name.remove_suffix(random_chars + 1);
    return name;
}

std::string_view reason_for_create(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return folder_not_writable;
    case EMFILE:
    case ENFILE:
        return no_descriptors;
    case ENOSPC:
    case EDQUOT:
        return no_inodes;
    default:
        return not_makeable;
    }
}

bool unnamed_files_unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// ENOTSUP is EOPNOTSUPP on Linux.
bool attributes_unsupported(int error) { return error == EOPNOTSUPP; }

bool rename_unworkable(int error) { return error == EBUSY || error == EXDEV || error == EPERM; }

// One call's work on the run's connection, through its state and its buffers.
class work {
public:
    work(file_state& state, file_buffers& scratch) : file(state), buffers(scratch) {}

    // Removes what a failed deck leaves behind: a file of its own, or a new deck not finished,
    // when its name still names it. The name's old deck, where there was one, stays whole.
    void remove_unfinished()
    {
        if (file.fresh_fd >= 0) {
            close_quietly(file.fresh_fd);
            file.fresh_fd = -1;
        }
        if (file.fresh_named) {
            static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
            file.fresh_named = false;
        }
        if (!file.created || file.fd < 0)
            return;
        const sys::file_status mine = sys::status(file.fd);
        const sys::file_status entry = sys::status_at(file.folder, file.leaf);
        if (mine.error == 0 && entry.error == 0 && same_file(mine, entry))
            static_cast<void>(sys::remove_name_at(file.folder, file.leaf));
    }

    [[noreturn]] void fail(std::string_view call, int error, call_site at)
    {
        remove_unfinished();
        raise_io_error(deck_unit, call, error, at);
    }

    [[noreturn]] void refuse(std::string_view reason, int error, call_site at)
    {
        remove_unfinished();
        raise_io_error(deck_unit, "open", error, reason, at);
    }

    void set_folder(int fd)
    {
        if (file.own_folder)
            close_quietly(file.folder);
        file.folder = fd;
        file.own_folder = fd != sys::working_folder;
    }

    // A link is followed when this run's user made it, when the folder's owner made it and
    // that owner is this run's user or root, or when the folder that holds it is this user's
    // and no other user can write it. Another user's folder is theirs to fill with links: a
    // link of theirs in it could name a file only this run's user may write. Stricter than the
    // kernel's rule for links (which looks only at sticky folders that others can write), it
    // holds in every folder, sticky or not.
    bool may_follow(const sys::file_status& link) const
    {
        const uid_t user = sys::effective_user();
        if (link.owner == user)
            return true;
        const sys::file_status folder = sys::status_at(file.folder, ".");
        if (folder.error != 0)
            return false;
        return (link.owner == 0 && folder.owner == 0) ||
               (folder.owner == user && (folder.mode & 022) == 0);
    }

    // The name as far as it is resolved: the rest of it in pending.
    std::string_view pending_name() { return buffers.pending; }

    void set_pending(std::string_view first, std::string_view second, call_site at)
    {
        const std::size_t length = first.size() + (second.empty() ? 0 : 1 + second.size());
        if (length >= sizeof buffers.composed)
            fail("open", ENAMETOOLONG, at);
        char* end = std::copy(first.begin(), first.end(), buffers.composed);
        if (!second.empty()) {
            *end++ = '/';
            end = std::copy(second.begin(), second.end(), end);
        }
        *end = '\0';
        std::memcpy(buffers.pending, buffers.composed, length + 1);
    }

    // Replaces the link named in the folder by its target, followed by the rest of the name.
    void follow_link(const char* name, std::string_view rest, int& links, call_site at)
    {
        if (++links > most_links)
            fail("open", ELOOP, at);
        if (!may_follow(file.link))
            refuse(refused_link, EACCES, at);
        char target[PATH_MAX];
        if (const int error = sys::link_target_at(file.folder, name, target, sizeof target);
            error != 0)
            fail("readlink", error, at);
        set_pending(target, rest, at);
    }

    // Copies a name's component, failing when it is longer than a name can be.
    void copy_component(std::string_view component, char (&out)[NAME_MAX + 1], call_site at)
    {
        if (component.size() > NAME_MAX)
            fail("open", ENAMETOOLONG, at);
        *std::copy(component.begin(), component.end(), out) = '\0';
    }

    // Why a guarded connection does not write into the file; empty when it may, and always
    // for an unguarded one.
    std::string_view guard_refusal(const sys::file_status& entry) const
    {
        return file.guarded ? refusal_for_njoy(entry) : std::string_view();
    }

    // A guarded connection opens without waiting, so that a FIFO swapped in after the look
    // at the entry is found by the second look and never waited for.
    int guard_flags() const { return file.guarded ? O_NONBLOCK : 0; }

    // For reading too where the run may, so that the unchanged check reads the locked file.
    sys::open_result open_regular()
    {
        const sys::open_result opened =
            sys::open_at(file.folder, file.leaf, O_RDWR | O_NOCTTY | guard_flags());
        file.readable = opened.fd >= 0;
        if (opened.error != EACCES)
            return opened;
        return sys::open_at(file.folder, file.leaf, O_WRONLY | O_NOCTTY | guard_flags());
    }

    // The second look of a guarded connection, at the file it opened (not at a new one it
    // made): one it may not write into is closed, and the deck refused.
    bool refused_once_opened(call_site at)
    {
        if (!file.guarded || file.created)
            return false;
        const sys::file_status opened = sys::status(file.fd);
        if (opened.error != 0)
            fail("fstat", opened.error, at);
        file.refusal = guard_refusal(opened);
        if (file.refusal.empty())
            return false;
        end_connection(at);
        return true;
    }

    // Opens the leaf in its folder: a new file when the name is free (stop signals held from
    // before it exists), else what is there, never through a link. A FIFO opened for writing
    // waits for its reader.
    leaf_is open_leaf(call_site at)
    {
        for (int tries = 0;; ++tries) {
            if (tries == most_reopens)
                refuse(name_kept_moving, EAGAIN, at);
            hold_stops();
            sys::open_result opened =
                sys::open_at(file.folder, file.leaf, O_WRONLY | O_CREAT | O_EXCL);
            if (opened.fd >= 0) {
                file.fd = opened.fd;
                file.created = true;
                file.readable = false;
                return leaf_is::opened;
            }
            release_stops();
            if (opened.error != EEXIST)
                fail("open", opened.error, at);
            const sys::file_status entry = sys::status_at(file.folder, file.leaf);
            if (entry.error == ENOENT)
                continue;
            if (entry.error != 0)
                fail("fstatat", entry.error, at);
            if (entry.kind == sys::file_kind::link) {
                file.link = entry;
                return leaf_is::link;
            }
            if (entry.kind == sys::file_kind::directory)
                return leaf_is::directory;
            file.refusal = guard_refusal(entry);
            if (!file.refusal.empty())
                return leaf_is::refused;
            file.readable = false;
            opened = entry.kind == sys::file_kind::regular
                         ? open_regular()
                         : sys::open_at(file.folder, file.leaf, O_WRONLY | O_NOCTTY);
            if (opened.fd >= 0) {
                file.fd = opened.fd;
                file.created = false;
                return leaf_is::opened;
            }
            if (opened.error != ENOENT && opened.error != ELOOP)
                fail("open", opened.error, at);
        }
    }

    // Enters the folder named by the component; a link there is followed under the rule.
    void enter_folder(std::string_view component, std::string_view rest, int& links, call_site at)
    {
        char name[NAME_MAX + 1];
        copy_component(component, name, at);
        const sys::open_result entered = sys::open_folder_at(file.folder, name);
        if (entered.fd >= 0) {
            set_folder(entered.fd);
            set_pending(rest, {}, at);
            return;
        }
        if (entered.error != ENOTDIR && entered.error != ELOOP)
            fail("open", entered.error, at);
        file.link = sys::status_at(file.folder, name);
        if (file.link.error != 0)
            fail("fstatat", file.link.error, at);
        if (file.link.kind != sys::file_kind::link)
            fail("open", ENOTDIR, at);
        follow_link(name, rest, links, at);
    }

    void enter_root(call_site at)
    {
        const sys::open_result root = sys::open_folder_at(sys::working_folder, "/");
        if (root.fd < 0)
            fail("open", root.error, at);
        set_folder(root.fd);
    }

    // Resolves the path a component at a time from the working folder, each link under the rule,
    // and opens its last component: opened, or a directory, or refused by the guard.
    leaf_is resolve_and_open(call_site at)
    {
        set_folder(sys::working_folder);
        set_pending(file.path, {}, at);
        int links = 0;
        for (;;) {
            if (pending_name().starts_with('/')) {
                enter_root(at);
                set_pending(without_leading_slashes(pending_name()), {}, at);
            }
            const std::string_view rest = pending_name();
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) {
                copy_component(rest.empty() ? "." : rest, file.leaf, at);
                const leaf_is found = open_leaf(at);
                if (found != leaf_is::link)
                    return found;
                follow_link(file.leaf, {}, links, at);
                continue;
            }
            const std::string_view after = without_leading_slashes(rest.substr(slash + 1));
            char component[NAME_MAX + 1];
            copy_component(rest.substr(0, slash), component, at);
            enter_folder(component, after.empty() ? "." : after, links, at);
        }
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

    void lock_opened(call_site at)
    {
        if (file.created)
            lock_created(at);
        else
            check_lock(sys::lock_exclusive(file.fd), at);
    }

    // One random character: a counter through splitmix64, seeded once per run.
    char random_char()
    {
        if (!file.run.random_seeded) {
            file.run.random = sys::random_seed();
            file.run.random_seeded = true;
        }
        std::uint64_t z = (file.run.random += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
        z ^= z >> 31U;
        return random_alphabet[z % random_alphabet.size()];
    }

    // ".LEAF.RANDOM.njdeck-tmp" in the leaf's folder; false when that is too long for a name.
    bool name_fresh_file()
    {
        const std::string_view leaf = file.leaf;
        if (fresh_prefix.size() + leaf.size() + 1 + random_chars + fresh_suffix.size() > NAME_MAX)
            return false;
        char* at = std::copy(fresh_prefix.begin(), fresh_prefix.end(), file.fresh);
        at = std::copy(leaf.begin(), leaf.end(), at);
        *at++ = '.';
        for (std::size_t i = 0; i < random_chars; ++i)
            *at++ = random_char();
        at = std::copy(fresh_suffix.begin(), fresh_suffix.end(), at);
        *at = '\0';
        return true;
    }

    static void sweep_entry_of(const char* name, sys::file_kind, void* context)
    {
        static_cast<work*>(context)->sweep_entry(name);
    }

    // A stray goes unless a run holds the lock of its deck: that run may be about to rename it.
    void sweep_entry(const char* name) const
    {
        const std::string_view deck = deck_of_stray(name);
        if (deck.empty() || deck.size() > NAME_MAX)
            return;
        char deck_name[NAME_MAX + 1];
        *std::copy(deck.begin(), deck.end(), deck_name) = '\0';
        const sys::file_status stray = sys::status_at(file.folder, name);
        if (stray.error != 0 || stray.kind == sys::file_kind::directory)
            return;
        const sys::file_status entry = sys::status_at(file.folder, deck_name);
        if (entry.error == 0 && entry.kind == sys::file_kind::regular) {
            const sys::open_result deck_file =
                sys::open_at(file.folder, deck_name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (deck_file.fd < 0)
                return;
            const int error = sys::try_lock_exclusive(deck_file.fd);
            if (error == 0 || locking_unsupported(error))
                static_cast<void>(sys::remove_name_at(file.folder, name));
            close_quietly(deck_file.fd);
            return;
        }
        if (entry.error == 0 || entry.error == ENOENT)
            static_cast<void>(sys::remove_name_at(file.folder, name));
    }

    // True the first time the run meets this folder.
    bool first_time_in_folder()
    {
        if (file.folder == sys::working_folder) {
            const bool first = !file.run.working_folder_swept;
            file.run.working_folder_swept = true;
            return first;
        }
        const sys::file_status folder = sys::status(file.folder);
        if (folder.error != 0 || file.run.swept_count == most_swept_folders)
            return false;
        const auto swept = file.run.swept.begin();
        const auto end = swept + static_cast<std::ptrdiff_t>(file.run.swept_count);
        if (std::any_of(swept, end, [&](const swept_folder& f) {
                return f.device == folder.device && f.inode == folder.inode;
            }))
            return false;
        file.run.swept[file.run.swept_count++] = {folder.device, folder.inode};
        return true;
    }

    // The strays that killed runs left in the folder go, once per run and folder.
    void sweep_strays()
    {
        if (first_time_in_folder())
            static_cast<void>(sys::scan_folder(file.folder, sweep_entry_of, this));
    }

    // Opens the name under the link rule and takes its lock (waiting while another run holds
    // it), until the file locked is still the one the name holds. Stop signals are held from
    // before a new file exists, and from the status query on for an ordinary file that exists.
    entry_is connect(call_site at)
    {
        file.fresh_fd = -1;
        file.fresh_named = false;
        file.in_place_reason = {};
        file.refusal = {};
        file.njoy_refusal = {};
        for (;;) {
            const leaf_is found = resolve_and_open(at);
            sweep_strays();
            if (found == leaf_is::refused || (found == leaf_is::opened && refused_once_opened(at)))
                return entry_is::refused;
            if (found == leaf_is::directory) {
                hold_stops();
                return entry_is::directory;
            }
            lock_opened(at);
            file.old = sys::status(file.fd);
            if (file.old.error != 0)
                fail("fstat", file.old.error, at);
            if (file.old.regular())
                hold_stops();
            // Another run replaced the file while this one waited for its lock.
            if (file.old.links != 0)
                break;
            end_connection(at);
        }
        file.way = file.old.regular() && !file.created ? route::replace : route::in_place;
        file.njoy_refusal = file.created ? std::string_view() : refusal_for_njoy(file.old);
        return entry_is::opened;
    }

    // Where the deck's bytes go now.
    int receiving_fd() { return file.fresh_fd >= 0 ? file.fresh_fd : file.fd; }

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

    // True when the locked file holds exactly the deck's bytes. A file that cannot be read
    // counts as different.
    bool holds_already(std::span<const char> deck)
    {
        if (!file.readable || file.old.size != static_cast<off_t>(deck.size()))
            return false;
        const sys::io_result got = sys::read_at(file.fd, buffers.compared, deck.size(), 0);
        return got.error == 0 && got.bytes == deck.size() &&
               std::equal(deck.begin(), deck.end(), buffers.compared);
    }

    void write_in_place(std::string_view reason)
    {
        file.way = route::in_place;
        file.in_place_reason = reason;
    }

    // A file of its own under a fresh name, where the file system has no unnamed files.
    sys::open_result create_named_fresh()
    {
        sys::open_result made{-1, EEXIST};
        for (int tries = 0; tries < most_fresh_names && made.error == EEXIST; ++tries) {
            if (!name_fresh_file())
                return {-1, ENAMETOOLONG};
            made = sys::open_at(file.folder, file.fresh, O_RDWR | O_CREAT | O_EXCL, 0600);
        }
        file.fresh_named = made.fd >= 0;
        return made;
    }

    // Whether a new file in the folder may take an ACL from it. Other folders than the working
    // one are assumed to, which costs one call per deck.
    bool folder_may_give_acl()
    {
        if (file.folder != sys::working_folder)
            return true;
        if (!file.run.working_folder_acl_known) {
            const sys::io_result got = sys::path_attribute_size(".", default_acl_attribute.data());
            file.run.working_folder_has_acl =
                got.error != ENODATA && !attributes_unsupported(got.error);
            file.run.working_folder_acl_known = true;
        }
        return file.run.working_folder_has_acl;
    }

    // The old file's extended attributes (its ACL among them) onto the file of its own; an ACL
    // the new file took from its folder and the old one lacks goes.
    bool copied_attributes()
    {
        const sys::io_result listed =
            sys::list_attributes(file.fd, buffers.attribute_names, sizeof buffers.attribute_names);
        if (listed.error != 0)
            return attributes_unsupported(listed.error);
        bool had_acl = false;
        for (std::size_t at = 0; at < listed.bytes;) {
            const char* name = buffers.attribute_names + at;
            at += std::strlen(name) + 1;
            had_acl = had_acl || name == acl_attribute;
            const sys::io_result value =
                sys::get_attribute(file.fd, name, buffers.attribute_value, sizeof buffers.attribute_value);
            if (value.error != 0 ||
                sys::set_attribute(file.fresh_fd, name, buffers.attribute_value, value.bytes) != 0)
                return false;
        }
        if (had_acl || !folder_may_give_acl())
            return true;
        const int error = sys::remove_attribute(file.fresh_fd, acl_attribute.data());
        return error == 0 || error == ENODATA || attributes_unsupported(error);
    }

    bool took_old_owner_and_mode() const
    {
        return sys::set_owner(file.fresh_fd, file.old.owner, file.old.group) == 0 &&
               sys::set_mode(file.fresh_fd, file.old.mode) == 0;
    }

    void discard_fresh_file()
    {
        close_quietly(file.fresh_fd);
        file.fresh_fd = -1;
        if (file.fresh_named)
            static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
        file.fresh_named = false;
    }

    // The entry that held the locked file still holds it, so that the rename replaces that file
    // and no other; where the name moved meanwhile, it is opened again.
    bool entry_still_locked(call_site at)
    {
        for (int tries = 0;; ++tries) {
            const sys::file_status entry = sys::status_at(file.folder, file.leaf);
            if (entry.error == 0 && entry.kind != sys::file_kind::link && same_file(entry, file.old))
                return true;
            if (entry.error != 0 && entry.error != ENOENT)
                fail("fstatat", entry.error, at);
            if (tries == most_reopens)
                refuse(name_kept_moving, EAGAIN, at);
            end_connection(at);
            release_stops();
            const entry_is found = connect(at);
            if (found == entry_is::directory)
                raise_diagnostic(diag::directory, deck_unit, {}, at);
            if (found == entry_is::refused)
                refuse(file.refusal, EACCES, at);
            if (file.way != route::replace)
                return false;
        }
    }

    // Makes the file of its own, mode 0600 first, then the old file's attributes, owner, group
    // and mode; where it cannot be made as the old one is, the deck is written in place instead.
    void make_fresh_file(call_site at)
    {
        if (file.old.links > 1) {
            write_in_place(several_links);
            return;
        }
        if (!entry_still_locked(at))
            return;
        sys::open_result made = sys::create_unnamed_in(file.folder, 0600);
        if (made.fd < 0 && unnamed_files_unsupported(made.error))
            made = create_named_fresh();
        if (made.fd < 0) {
            write_in_place(reason_for_create(made.error));
            return;
        }
        file.fresh_fd = made.fd;
        if (!copied_attributes()) {
            discard_fresh_file();
            write_in_place(attribute_not_copied);
        } else if (!took_old_owner_and_mode()) {
            discard_fresh_file();
            write_in_place(owner_not_settable);
        }
    }

    void close_checked(int fd, call_site at)
    {
        if (const int error = sys::close(fd); error != 0)
            fail("close", error, at);
    }

    // The bytes of the file of its own, read back from from, written into the locked file.
    void copy_into_locked(int from, call_site at)
    {
        const off_t bytes = file.written;
        file.written = 0;
        for (off_t offset = 0; offset < bytes;) {
            const auto want = static_cast<std::size_t>(
                std::min<off_t>(bytes - offset, static_cast<off_t>(sizeof buffers.compared)));
            const sys::io_result got = sys::read_at(from, buffers.compared, want, offset);
            if (got.error != 0 || got.bytes == 0)
                fail("pread", got.error != 0 ? got.error : EIO, at);
            write_all({buffers.compared, got.bytes}, at);
            offset += static_cast<off_t>(got.bytes);
        }
    }

    // The unnamed file of its own gets a fresh name; where it cannot, its bytes go into the
    // locked file. False then.
    bool named_fresh(call_site at)
    {
        if (file.fresh_named)
            return true;
        int error = EEXIST;
        for (int tries = 0; tries < most_fresh_names && error == EEXIST; ++tries)
            error = name_fresh_file() ? sys::name_file_at(file.fresh_fd, file.folder, file.fresh)
                                      : ENAMETOOLONG;
        if (error == 0) {
            file.fresh_named = true;
            return true;
        }
        const int from = file.fresh_fd;
        file.fresh_fd = -1;
        copy_into_locked(from, at);
        close_quietly(from);
        write_in_place(not_movable);
        cut_in_place(at);
        return false;
    }

    // A name that cannot be renamed over (a mount point, another file system) gets the deck in
    // place, read back from the file of its own.
    void write_in_place_instead(int rename_error, call_site at)
    {
        const sys::open_result from = sys::open_at(file.folder, file.fresh, O_RDONLY | O_NOCTTY);
        if (from.fd < 0) {
            static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
            file.fresh_named = false;
            fail("rename", rename_error, at);
        }
        copy_into_locked(from.fd, at);
        close_quietly(from.fd);
        static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
        file.fresh_named = false;
        write_in_place(rename_error == EBUSY ? mount_point : not_movable);
        cut_in_place(at);
    }

    // The new file is named, closed (a close that fails may mean its bytes were not stored) and
    // takes the name's entry in its folder; the old one, which only this run's descriptor still
    // holds, is closed after it, and so is its lock: a run waiting for that lock sees the file
    // gone and opens the name again.
    void put_fresh_in_place(call_site at)
    {
        if (!named_fresh(at))
            return;
        const int fresh = file.fresh_fd;
        file.fresh_fd = -1;
        close_checked(fresh, at);
        const int error = sys::replace_name_at(file.folder, file.fresh, file.leaf);
        if (error == 0) {
            file.fresh_named = false;
            return;
        }
        if (rename_unworkable(error)) {
            write_in_place_instead(error, at);
            return;
        }
        fail("rename", error, at);
    }

    // An older, longer deck leaves bytes behind the new one, whether it was there before the run
    // or came between this run's create and its lock; devices have no length.
    void cut_in_place(call_site at)
    {
        if (!file.old.regular() || file.old.size <= file.written)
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

    entry_is open_deck(const char* path, call_site at)
    {
        file.path = path;
        file.written = 0;
        return connect(at);
    }

    void write_deck(std::span<const char> bytes, call_site at)
    {
        if (file.way == route::replace && file.fresh_fd < 0)
            make_fresh_file(at);
        write_all(bytes, at);
    }

    void finish_deck(std::span<const char> rest, bool deck_is_whole, call_site at)
    {
        if (file.way == route::replace && deck_is_whole && holds_already(rest)) {
            end_connection(at);
            return;
        }
        if (!rest.empty())
            write_deck(rest, at);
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

    file_state& file;
    file_buffers& buffers;
};

}  // namespace

std::string_view refusal_for_njoy(const sys::file_status& entry)
{
    if (!entry.regular())
        return not_a_file;
    return entry.owner == sys::effective_user() ? std::string_view() : of_another_user;
}

entry_is connection::open(const char* path, call_site at)
{
    return work(state_, buffers_).open_deck(path, at);
}

void connection::write(std::span<const char> bytes, call_site at)
{
    work(state_, buffers_).write_deck(bytes, at);
}

void connection::finish(std::span<const char> rest, bool deck_is_whole, call_site at)
{
    work(state_, buffers_).finish_deck(rest, deck_is_whole, at);
}

void connection::close_untouched(call_site at) { work(state_, buffers_).close_untouched(at); }

}  // namespace njdeck::deck_file
