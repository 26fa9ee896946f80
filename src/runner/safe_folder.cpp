// Folders and files of a --njoy run.
#include "runner/safe_folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

int open_folder_at(int at, const char* name)
{
    int opened = -1;
    do
        opened = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    return opened;
}

// Another user's folder could be swapped or filled under the run: only this user's is used.
void check_owner(int opened, const std::string& path)
{
    struct stat st {};
    if (::fstat(opened, &st) != 0) {
        const int error = errno;
        ::close(opened);
        throw io_failure("fstat", path, error);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(opened);
        throw io_failure("open", path, EPERM);
    }
}

std::string temporary_name(std::string_view name)
{
    std::string temporary(1, '.');
    temporary.append(name);
    temporary.append(".part");
    temporary.append(std::to_string(::getpid()));
    return temporary;
}

file_time from_stat(const struct stat& st)
{
    return {true, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_size)};
}

void remove_entries(int opened, const std::string& path);

void remove_entry(int at, const std::string& folder_path, const char* name)
{
    if (::unlinkat(at, name, 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        throw io_failure("unlink", folder_path + "/" + name, errno);
    const int opened = open_folder_at(at, name);
    if (opened < 0)
        throw io_failure("open", folder_path + "/" + name, errno);
    remove_entries(opened, folder_path + "/" + name);
    if (::unlinkat(at, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw io_failure("rmdir", folder_path + "/" + name, errno);
}

void remove_entries(int opened, const std::string& path)
{
    DIR* listing = ::fdopendir(opened);
    if (listing == nullptr) {
        const int error = errno;
        ::close(opened);
        throw io_failure("opendir", path, error);
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        remove_entry(::dirfd(listing), path, entry->d_name);
    }
    ::closedir(listing);
}

}  // namespace

io_failure::io_failure(std::string_view call, std::string_view path, int error)
    : std::runtime_error(failure_text(call, path, error)), call_(call), path_(path), error_(error)
{
}

folder folder::open(const std::string& path)
{
    const int opened = open_folder_at(AT_FDCWD, path.c_str());
    if (opened < 0)
        throw io_failure("open", path, errno);
    return {opened, path};
}

folder folder::sub(std::string_view name) const
{
    const std::string text(name);
    const std::string full = path_of(name);
    if (::mkdirat(fd_, text.c_str(), 0777) != 0 && errno != EEXIST)
        throw io_failure("mkdir", full, errno);
    const int opened = open_folder_at(fd_, text.c_str());
    if (opened < 0)
        throw io_failure("open", full, errno);
    check_owner(opened, full);
    return {opened, full};
}

folder folder::fresh_sub(std::string_view name) const
{
    remove_tree(name);
    const std::string text(name);
    if (::mkdirat(fd_, text.c_str(), 0777) != 0)
        throw io_failure("mkdir", path_of(name), errno);
    return sub(name);
}

folder::folder(folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

folder::~folder()
{
    if (fd_ >= 0)
        ::close(fd_);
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
    int opened = -1;
    do
        opened = ::openat(fd_, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
        throw io_failure("open", path_of(name), errno);
    return opened;
}

void folder::write_whole(std::string_view name, std::string_view text) const
{
    const std::string part = temporary_name(name);
    remove(part);
    const int opened = create(part);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(opened, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(opened);
            remove(part);
            throw io_failure("write", path_of(name), error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(opened) != 0) {
        const int error = errno;
        remove(part);
        throw io_failure("close", path_of(name), error);
    }
    move(part, *this, name);
}

std::string folder::read_text(std::string_view name, std::size_t most_bytes) const
{
    const std::string text(name);
    const int opened = ::openat(fd_, text.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ENOENT)
            return {};
        throw io_failure("open", path_of(name), errno);
    }
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < most_bytes) {
        const ssize_t n = ::read(opened, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(opened);
            throw io_failure("read", path_of(name), error);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(opened);
    if (bytes.size() > most_bytes)
        bytes.resize(most_bytes);
    return bytes;
}

void folder::move(std::string_view name, const folder& into, std::string_view to) const
{
    const std::string from_text(name);
    const std::string to_text(to);
    if (::renameat(fd_, from_text.c_str(), into.fd_, to_text.c_str()) != 0)
        throw io_failure("rename", path_of(name), errno);
}

int folder::replace_refusal(std::string_view name) const
{
    const std::string text(name);
    struct stat st {};
    if (::fstatat(fd_, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EEXIST;
    return st.st_uid == ::geteuid() ? 0 : EPERM;
}

void folder::remove(std::string_view name) const
{
    const std::string text(name);
    if (::unlinkat(fd_, text.c_str(), 0) != 0 && errno != ENOENT)
        throw io_failure("unlink", path_of(name), errno);
}

void folder::remove_tree(std::string_view name) const
{
    const std::string text(name);
    remove_entry(fd_, path_, text.c_str());
}

file_time time_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return from_stat(st);
}

file_time time_at(int folder_fd, std::string_view name)
{
    const std::string text(name);
    struct stat st {};
    if (::fstatat(folder_fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return {};
    return from_stat(st);
}

}  // namespace njdeck
