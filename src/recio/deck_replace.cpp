// The deck's bytes into the locked file or into a file of its own that replaces it: the file
// of its own made as the old one is (attributes, owner, group, mode), named, closed and renamed
// over the name, or given up for the deck in place with the reason why.
#include "recio/deck_replace.h"

#include "recio/deck_failure.h"
#include "recio/deck_lock.h"
#include "recio/fresh_name.h"
#include "recio/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>

namespace njdeck::deck_file {
namespace {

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

constexpr std::string_view acl_attribute = "system.posix_acl_access";
constexpr std::string_view default_acl_attribute = "system.posix_acl_default";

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

void write_in_place(file_state& file, std::string_view reason)
{
    file.way = route::in_place;
    file.in_place_reason = reason;
}

// A file of its own under a fresh name, where the file system has no unnamed files.
sys::open_result create_named_fresh(file_state& file)
{
    sys::open_result made{-1, EEXIST};
    for (int tries = 0; tries < most_fresh_names && made.error == EEXIST; ++tries) {
        if (!name_fresh_file(file.leaf, file.run, file.fresh))
            return {-1, ENAMETOOLONG};
        made = sys::open_at(file.folder, file.fresh, O_RDWR | O_CREAT | O_EXCL, 0600);
    }
    file.fresh_named = made.fd >= 0;
    return made;
}

// Whether a new file in the folder may take an ACL from it. Other folders than the working one
// are assumed to, which costs one call per deck.
bool folder_may_give_acl(file_state& file)
{
    if (file.folder != sys::working_folder)
        return true;
    if (!file.run.working_folder_acl_known) {
        const sys::io_result got = sys::path_attribute_size(".", default_acl_attribute.data());
        file.run.working_folder_has_acl = got.error != ENODATA && !attributes_unsupported(got.error);
        file.run.working_folder_acl_known = true;
    }
    return file.run.working_folder_has_acl;
}

// The old file's extended attributes (its ACL among them) onto the file of its own; an ACL the
// new file took from its folder and the old one lacks goes.
bool copied_attributes(file_state& file, file_buffers& buffers)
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
    if (had_acl || !folder_may_give_acl(file))
        return true;
    const int error = sys::remove_attribute(file.fresh_fd, acl_attribute.data());
    return error == 0 || error == ENODATA || attributes_unsupported(error);
}

bool took_old_owner_and_mode(const file_state& file)
{
    return sys::set_owner(file.fresh_fd, file.old.owner, file.old.group) == 0 &&
           sys::set_mode(file.fresh_fd, file.old.mode) == 0;
}

void discard_fresh_file(file_state& file)
{
    close_quietly(file.fresh_fd);
    file.fresh_fd = -1;
    if (file.fresh_named)
        static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
    file.fresh_named = false;
}

// The bytes of the file of its own, read back from from, written into the locked file.
void copy_into_locked(file_state& file, file_buffers& buffers, int from, call_site at)
{
    const off_t bytes = file.written;
    file.written = 0;
    for (off_t offset = 0; offset < bytes;) {
        const auto want = static_cast<std::size_t>(
            std::min<off_t>(bytes - offset, static_cast<off_t>(sizeof buffers.compared)));
        const sys::io_result got = sys::read_at(from, buffers.compared, want, offset);
        if (got.error != 0 || got.bytes == 0)
            fail(file, "pread", got.error != 0 ? got.error : EIO, at);
        write_all(file, {buffers.compared, got.bytes}, at);
        offset += static_cast<off_t>(got.bytes);
    }
}

// The unnamed file of its own gets a fresh name; where it cannot, its bytes go into the locked
// file. False then.
bool named_fresh(file_state& file, file_buffers& buffers, call_site at)
{
    if (file.fresh_named)
        return true;
    int error = EEXIST;
    for (int tries = 0; tries < most_fresh_names && error == EEXIST; ++tries)
        error = name_fresh_file(file.leaf, file.run, file.fresh)
                    ? sys::name_file_at(file.fresh_fd, file.folder, file.fresh)
                    : ENAMETOOLONG;
    if (error == 0) {
        file.fresh_named = true;
        return true;
    }
    const int from = file.fresh_fd;
    file.fresh_fd = -1;
    copy_into_locked(file, buffers, from, at);
    close_quietly(from);
    write_in_place(file, not_movable);
    cut_in_place(file, at);
    return false;
}

// A name that cannot be renamed over (a mount point, another file system) gets the deck in
// place, read back from the file of its own.
void write_in_place_instead(file_state& file, file_buffers& buffers, int rename_error, call_site at)
{
    const sys::open_result from = sys::open_at(file.folder, file.fresh, O_RDONLY | O_NOCTTY);
    if (from.fd < 0) {
        static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
        file.fresh_named = false;
        fail(file, "rename", rename_error, at);
    }
    copy_into_locked(file, buffers, from.fd, at);
    close_quietly(from.fd);
    static_cast<void>(sys::remove_name_at(file.folder, file.fresh));
    file.fresh_named = false;
    write_in_place(file, rename_error == EBUSY ? mount_point : not_movable);
    cut_in_place(file, at);
}

}  // namespace

void write_all(file_state& file, std::span<const char> bytes, call_site at)
{
    const int fd = file.fresh_fd >= 0 ? file.fresh_fd : file.fd;
    const sys::io_result first = sys::write(fd, bytes.data(), bytes.size());
    if (first.error != 0)
        fail(file, "write", first.error, at);
    if (first.bytes < bytes.size()) {
        const sys::io_result second =
            sys::write(fd, bytes.data() + first.bytes, bytes.size() - first.bytes);
        fail(file, "write", second.error != 0 ? second.error : EIO, at);
    }
    file.written += static_cast<off_t>(bytes.size());
}

bool holds_already(const file_state& file, file_buffers& buffers, std::span<const char> deck)
{
    if (!file.readable || file.old.size != static_cast<off_t>(deck.size()))
        return false;
    const sys::io_result got = sys::read_at(file.fd, buffers.compared, deck.size(), 0);
    return got.error == 0 && got.bytes == deck.size() &&
           std::equal(deck.begin(), deck.end(), buffers.compared);
}

void make_fresh_file(file_state& file, file_buffers& buffers, call_site at)
{
    if (file.old.links > 1) {
        write_in_place(file, several_links);
        return;
    }
    if (!entry_still_locked(file, buffers, at))
        return;
    sys::open_result made = sys::create_unnamed_in(file.folder, 0600);
    if (made.fd < 0 && unnamed_files_unsupported(made.error))
        made = create_named_fresh(file);
    if (made.fd < 0) {
        write_in_place(file, reason_for_create(made.error));
        return;
    }
    file.fresh_fd = made.fd;
    if (!copied_attributes(file, buffers)) {
        discard_fresh_file(file);
        write_in_place(file, attribute_not_copied);
    } else if (!took_old_owner_and_mode(file)) {
        discard_fresh_file(file);
        write_in_place(file, owner_not_settable);
    }
}

// The new file is named, closed (a close that fails may mean its bytes were not stored) and
// takes the name's entry in its folder; the old one, which only this run's descriptor still
// holds, is closed after it, and so is its lock: a run waiting for that lock sees the file gone
// and opens the name again.
void put_fresh_in_place(file_state& file, file_buffers& buffers, call_site at)
{
    if (!named_fresh(file, buffers, at))
        return;
    const int fresh = file.fresh_fd;
    file.fresh_fd = -1;
    close_checked(file, fresh, at);
    const int error = sys::replace_name_at(file.folder, file.fresh, file.leaf);
    if (error == 0) {
        file.fresh_named = false;
        return;
    }
    if (rename_unworkable(error)) {
        write_in_place_instead(file, buffers, error, at);
        return;
    }
    fail(file, "rename", error, at);
}

}  // namespace njdeck::deck_file
