// A deck's name resolved a folder at a time, never through a link the rule does not follow.
#include "recio/deck_link.h"

#include "recio/deck_failure.h"
#include "recio/sys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace njdeck::deck_file {
namespace {

// Links followed in resolving one name, as the kernel allows.
constexpr int most_links = 40;

constexpr std::string_view refused_link =
    "a symbolic link of another user in a folder that other users can write";

std::string_view without_leading_slashes(std::string_view name)
{
    name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
    return name;
}

// A link is followed when this run's user made it, when the folder's owner made it and that
// owner is this run's user or root, or when the folder that holds it is this user's and no
// other user can write it. Another user's folder is theirs to fill with links: a link of
// theirs in it could name a file only this run's user may write. Stricter than the kernel's
// rule for links (which looks only at sticky folders that others can write), it holds in
// every folder, sticky or not.
bool may_follow(const sys::file_status& link, int folder)
{
    const uid_t user = sys::effective_user();
    if (link.owner == user)
        return true;
    const sys::file_status holder = sys::status_at(folder, ".");
    if (holder.error != 0)
        return false;
    return (link.owner == 0 && holder.owner == 0) ||
           (holder.owner == user && (holder.mode & 022) == 0);
}

// Copies a name's component, failing when it is longer than a name can be.
void copy_component(file_state& file, std::string_view component, char (&out)[NAME_MAX + 1],
                    call_site at)
{
    if (component.size() > NAME_MAX)
        fail(file, "open", ENAMETOOLONG, at);
    *std::copy(component.begin(), component.end(), out) = '\0';
}

}  // namespace

name_walk::name_walk(file_state& file, file_buffers& buffers, call_site at)
    : file_(file), buffers_(buffers)
{
    set_folder(sys::working_folder);
    set_pending(file_.path, {}, at);
}

void name_walk::to_leaf(call_site at)
{
    for (;;) {
        std::string_view rest(buffers_.pending, pending_length_);
        if (rest.starts_with('/')) {
            enter_root(at);
            set_pending(without_leading_slashes(rest), {}, at);
            rest = {buffers_.pending, pending_length_};
        }
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            copy_component(file_, rest.empty() ? "." : rest, file_.leaf, at);
            return;
        }
        const std::string_view after = without_leading_slashes(rest.substr(slash + 1));
        char component[NAME_MAX + 1];
        copy_component(file_, rest.substr(0, slash), component, at);
        enter_folder(component, after.empty() ? "." : after, at);
    }
}

void name_walk::follow_leaf(call_site at) { follow_link(file_.leaf, {}, at); }

void name_walk::set_folder(int fd)
{
    if (file_.own_folder)
        close_quietly(file_.folder);
    file_.folder = fd;
    file_.own_folder = fd != sys::working_folder;
}

// The name as far as it is resolved: the rest of it, first and then second, in pending.
void name_walk::set_pending(std::string_view first, std::string_view second, call_site at)
{
    const std::size_t length = first.size() + (second.empty() ? 0 : 1 + second.size());
    if (length >= sizeof buffers_.composed)
        fail(file_, "open", ENAMETOOLONG, at);
    // One part alone may lie in pending itself, which memmove allows for.
    if (second.empty()) {
        std::memmove(buffers_.pending, first.data(), length);
        buffers_.pending[length] = '\0';
        pending_length_ = length;
        return;
    }
    char* end = std::copy(first.begin(), first.end(), buffers_.composed);
    *end++ = '/';
    end = std::copy(second.begin(), second.end(), end);
    *end = '\0';
    std::memcpy(buffers_.pending, buffers_.composed, length + 1);
    pending_length_ = length;
}

// Replaces the link named in the folder by its target, followed by the rest of the name.
void name_walk::follow_link(const char* name, std::string_view rest, call_site at)
{
    if (++links_ > most_links)
        fail(file_, "open", ELOOP, at);
    if (!may_follow(file_.link, file_.folder))
        refuse(file_, refused_link, EACCES, at);
    char target[PATH_MAX];
    if (const int error = sys::link_target_at(file_.folder, name, target, sizeof target);
        error != 0)
        fail(file_, "readlink", error, at);
    set_pending(target, rest, at);
}

// Enters the folder named by the component; a link there is followed under the rule.
void name_walk::enter_folder(std::string_view component, std::string_view rest, call_site at)
{
    char name[NAME_MAX + 1];
    copy_component(file_, component, name, at);
    const sys::open_result entered = sys::open_folder_at(file_.folder, name);
    if (entered.fd >= 0) {
        set_folder(entered.fd);
        set_pending(rest, {}, at);
        return;
    }
    if (entered.error != ENOTDIR && entered.error != ELOOP)
        fail(file_, "open", entered.error, at);
    file_.link = sys::status_at(file_.folder, name);
    if (file_.link.error != 0)
        fail(file_, "fstatat", file_.link.error, at);
    if (file_.link.kind != sys::file_kind::link)
        fail(file_, "open", ENOTDIR, at);
    follow_link(name, rest, at);
}

void name_walk::enter_root(call_site at)
{
    const sys::open_result root = sys::open_folder_at(sys::working_folder, "/");
    if (root.fd < 0)
        fail(file_, "open", root.error, at);
    set_folder(root.fd);
}

}  // namespace njdeck::deck_file
