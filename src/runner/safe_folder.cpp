// Folders and files of a --njoy run.
#include "runner/safe_folder.h"

#include "recio/sys.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <vector>

namespace njdeck {
namespace {

std::string failure_text(std::string_view call, std::string_view path, int error)
{
    std::string text(call);
    text += ' ';
    text += path;
    text += ": ";
    text += std::strerror(error);
    return text;
}

// A folder to resolve names in and list, not followed through a link; -1 with errno.
sys::open_result open_folder_at(int at, const char* name)
{
    return sys::open_at(at, name, O_RDONLY | O_DIRECTORY);
}

// Another user's folder could be swapped or filled under the run: only this user's is used.
void check_owner(int opened, const std::string& path)
{
    const sys::file_status st = sys::status(opened);
    if (st.error != 0)
        throw io_failure("fstat", path, st.error);
    if (st.owner != sys::effective_user())
        throw io_failure("open", path, EPERM);
}

// A name no other user can guess, so that none can be planted there beforehand.
std::string temporary_name(std::string_view name)
{
    char random[16];
    const auto [end, error] = std::to_chars(random, random + sizeof random, sys::random_seed(), 16);
    std::string temporary(1, '.');
    temporary.append(name);
    temporary.append(".part");
    temporary.append(random, end);
    return temporary;
}

file_time from_status(const sys::file_status& st)
{
    if (st.error != 0)
        return {false, 0, 0, st.error};
    if (!st.regular())
        return {};
    return {true, st.modified_ns, static_cast<std::uint64_t>(st.size), 0};
}

void remove_entries(int opened, const std::string& path);

void remove_entry(int at, const std::string& folder_path, const char* name)
{
    const int error = sys::remove_name_at(at, name);
    if (error == 0 || error == ENOENT)
        return;
    if (error != EISDIR && error != EPERM)
        throw io_failure("unlink", folder_path + "/" + name, error);
    const sys::open_result opened = open_folder_at(at, name);
    if (opened.error != 0)
        throw io_failure("open", folder_path + "/" + name, opened.error);
    remove_entries(opened.fd, folder_path + "/" + name);
    if (const int gone = sys::remove_folder_at(at, name); gone != 0 && gone != ENOENT)
        throw io_failure("rmdir", folder_path + "/" + name, gone);
}

// Empties the open folder (and closes it): its names first, then each removed.
void remove_entries(int opened, const std::string& path)
{
    const sys::owned_fd closed(opened);
    std::vector<std::string> names;
    if (const int error = sys::folder_names(opened, names); error != 0)
        throw io_failure("opendir", path, error);
    for (const std::string& name : names)
        remove_entry(opened, path, name.c_str());
}

}  // namespace

io_failure::io_failure(std::string_view call, std::string_view path, int error)
    : std::runtime_error(failure_text(call, path, error)), call_(call), path_(path), error_(error)
{
}

folder folder::open(const std::string& path)
{
    const sys::open_result opened = open_folder_at(sys::working_folder, path.c_str());
    if (opened.error != 0)
        throw io_failure("open", path, opened.error);
    return {sys::owned_fd(opened.fd), path};
}

folder folder::sub(std::string_view name, unsigned mode) const
{
    const std::string text(name);
    const std::string full = path_of(name);
    if (const int error = sys::make_folder_at(fd(), text.c_str(), mode); error != 0 && error != EEXIST)
        throw io_failure("mkdir", full, error);
    const sys::open_result opened = open_folder_at(fd(), text.c_str());
    if (opened.error != 0)
        throw io_failure("open", full, opened.error);
    sys::owned_fd sub_fd(opened.fd);
    check_owner(sub_fd.get(), full);
    return {std::move(sub_fd), full};
}

folder folder::fresh_sub(std::string_view name, unsigned mode) const
{
    remove_tree(name);
    const std::string text(name);
    if (const int error = sys::make_folder_at(fd(), text.c_str(), mode); error != 0)
        throw io_failure("mkdir", path_of(name), error);
    return sub(name, mode);
}

bool folder::narrow() const
{
    const sys::file_status st = sys::status(fd());
    if (st.error != 0)
        throw io_failure("fstat", path_, st.error);
    if ((st.mode & 022) == 0)
        return false;
    if (const int error = sys::set_mode(fd(), st.mode & ~mode_t{022}); error != 0)
        throw io_failure("fchmod", path_, error);
    return true;
}

std::string folder::path_of(std::string_view name) const
{
    std::string full = path_;
    if (!full.empty() && full.back() != '/')
        full += '/';
    full += name;
    return full;
}

int folder::create(std::string_view name) const
{
    const std::string text(name);
    const sys::open_result opened = sys::open_at(fd(), text.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (opened.error != 0)
        throw io_failure("open", path_of(name), opened.error);
    return opened.fd;
}

void folder::write_whole(std::string_view name, std::string_view text) const
{
    const std::string part = temporary_name(name);
    const int opened = create(part);
    std::size_t done = 0;
    while (done < text.size()) {
        const sys::io_result n = sys::write(opened, text.data() + done, text.size() - done);
        if (n.error != 0 || n.bytes == 0) {
            static_cast<void>(sys::close(opened));
            remove(part);
            throw io_failure("write", path_of(name), n.error != 0 ? n.error : EIO);
        }
        done += n.bytes;
    }
    if (const int error = sys::close(opened); error != 0) {
        remove(part);
        throw io_failure("close", path_of(name), error);
    }
    move(part, *this, name);
}

std::string folder::read_text(std::string_view name, std::size_t most_bytes) const
{
    const std::string text(name);
    const sys::open_result opened = sys::open_at(fd(), text.c_str(), O_RDONLY);
    if (opened.error == ENOENT)
        return {};
    if (opened.error != 0)
        throw io_failure("open", path_of(name), opened.error);
    const sys::owned_fd closed(opened.fd);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < most_bytes) {
        const sys::io_result n = sys::read(opened.fd, buffer, sizeof buffer);
        if (n.error != 0)
            throw io_failure("read", path_of(name), n.error);
        if (n.bytes == 0)
            break;
        bytes.append(buffer, n.bytes);
    }
    if (bytes.size() > most_bytes)
        bytes.resize(most_bytes);
    return bytes;
}

void folder::move(std::string_view name, const folder& into, std::string_view to) const
{
    const std::string from_text(name);
    const std::string to_text(to);
    if (const int error = sys::move_name_at(fd(), from_text.c_str(), into.fd(), to_text.c_str()); error != 0)
        throw io_failure("rename", path_of(name), error);
}

int folder::replace_refusal(std::string_view name) const
{
    const std::string text(name);
    const sys::file_status found = sys::status_at(fd(), text.c_str());
    if (found.error != 0)
        return found.error == ENOENT ? 0 : found.error;
    if (found.kind == sys::file_kind::directory)
        return EISDIR;
    if (!found.regular())
        return EEXIST;
    return found.owner == sys::effective_user() ? 0 : EPERM;
}

void folder::remove(std::string_view name) const
{
    const std::string text(name);
    if (const int error = sys::remove_name_at(fd(), text.c_str()); error != 0 && error != ENOENT)
        throw io_failure("unlink", path_of(name), error);
}

void folder::remove_tree(std::string_view name) const
{
    const std::string text(name);
    remove_entry(fd(), path_, text.c_str());
}

file_time time_of(const std::string& path)
{
    return from_status(sys::status_following_at(sys::working_folder, path.c_str()));
}

file_time time_at(int folder_fd, std::string_view name)
{
    const std::string text(name);
    return from_status(sys::status_at(folder_fd, text.c_str()));
}

}  // namespace njdeck
