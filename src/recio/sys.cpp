// POSIX calls of the reader, the deck writer and the material list's open, with EINTR retried.
#include "recio/sys.h"
#include "recio/sys_internal.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <dirent.h>
#include <cstring>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace njdeck::sys {
namespace {

// In the order of call.
constexpr std::array<std::string_view, 41> call_names = {
    "read",   "write",      "open",      "fstat",     "ftruncate", "close",
    "flock",  "poll",       "pread",     "readlink",  "fchown",    "fchmod",
    "rename", "unlink",     "fstatat",   "linkat",    "flistxattr", "fgetxattr",
    "fsetxattr", "fremovexattr", "readdir", "getxattr", "stat",    "fcntl",
    "symlink", "mkdir",     "rmdir",     "access",    "getcwd",    "isatty",
    "fadvise", "gethostname",
    "pipe",   "fork",       "execve",    "waitpid",   "kill",      "prctl",
    "setpgid", "sigwait", "sched_getaffinity"};
static_assert(call_names.size() == static_cast<std::size_t>(call::sched_getaffinity) + 1);

// Must take the result straight from the call, since it reads errno and another call in between
// could change it. Zero bytes with error 0 is a success, which for a read means the end of the
// file.
io_result moved(ssize_t bytes)
{
    if (bytes < 0)
        return {0, errno};
    return {static_cast<std::size_t>(bytes), 0};
}

// For calls that return 0 on success. Like moved, it reads errno and so has to come right after
// the call.
int outcome(int result) { return result == 0 ? 0 : errno; }

file_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return file_kind::regular;
    if (S_ISDIR(mode))
        return file_kind::directory;
    if (S_ISLNK(mode))
        return file_kind::link;
    // FIFOs, sockets and devices all end up here.
    return file_kind::other;
}

std::int64_t nanoseconds_of(const timespec& t)
{
    constexpr std::int64_t per_second = 1'000'000'000;
    return static_cast<std::int64_t>(t.tv_sec) * per_second + t.tv_nsec;
}

file_status status_of(const struct stat& st)
{
    return {.kind = kind_of(st.st_mode),
            .device = st.st_dev,
            .inode = st.st_ino,
            .size = st.st_size,
            .links = st.st_nlink,
            .mode = st.st_mode & 07777,
            .owner = st.st_uid,
            .group = st.st_gid,
            .modified_ns = nanoseconds_of(st.st_mtim),
            .changed_ns = nanoseconds_of(st.st_ctim),
            .error = 0};
}

// "." or "..", told without measuring the name: a folder's scan asks it of every entry.
bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

file_kind kind_of_entry(unsigned char type)
{
    switch (type) {
    case DT_REG: return file_kind::regular;
    case DT_DIR: return file_kind::directory;
    case DT_LNK: return file_kind::link;
    case DT_UNKNOWN: return file_kind::unknown;
    default: return file_kind::other;
    }
}

file_status status_at_with(int folder, const char* name, int flags)
{
    if (const int error = simulated_error(call::fstatat); error != 0)
        return {.error = error};
    struct stat st {};
    if (::fstatat(folder, name, &st, flags) != 0)
        return {.error = errno};
    return status_of(st);
}

// A call on a folder's entry that makes or removes it, counted as its kind.
int entry_call(call kind, const auto& attempt)
{
    if (const int error = simulated_error(kind); error != 0)
        return error;
    return outcome(retried(attempt));
}

// Every open comes here, so the fault-injecting build counts each one.
open_result opened_at(int folder, const char* name, int flags, mode_t mode)
{
    // Asked before openat, so a simulated failure leaves no new file behind.
    if (const int error = simulated_error(call::open); error != 0)
        return {-1, error};
    // The system uses mode only when flags hold O_CREAT or O_TMPFILE, so the other openers pass 0.
    const int fd = retried([&] { return ::openat(folder, name, flags | O_CLOEXEC, mode); });
    if (fd < 0)
        return {-1, errno};
    return {fd, 0};
}

}  // namespace

io_result read(int fd, char* buffer, std::size_t size)
{
    if (const int error = simulated_error(call::read); error != 0)
        return {0, error};
    return moved(retried([&] { return ::read(fd, buffer, size); }));
}

io_result write(int fd, const char* bytes, std::size_t size)
{
    if (const int error = simulated_error(call::write); error != 0)
        return {0, error};
    // A simulated short write stores fewer bytes and reports that smaller count. A real write may
    // do the same, so the caller has to go on from the bytes reported.
    const std::size_t stored = simulated_write_size(size);
    return moved(retried([&] { return ::write(fd, bytes, stored); }));
}

open_result open_for_reading(const char* path)
{
    // Without O_NOFOLLOW, so unlike open_at this follows a link at the path.
    return opened_at(AT_FDCWD, path, O_RDONLY | O_NOCTTY, 0);
}

int drop_cached_pages(int fd)
{
    if (const int error = simulated_error(call::fadvise); error != 0)
        return error;
    // posix_fadvise reports its error as its result and leaves errno alone.
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

int host_name(char* name, std::size_t size)
{
    if (const int error = simulated_error(call::gethostname); error != 0)
        return error;
    if (::gethostname(name, size - 1) != 0)
        return errno;
    name[size - 1] = '\0';
    return 0;
}

int lock_exclusive(int fd)
{
    if (const int error = simulated_error(call::flock); error != 0)
        return error;
    simulate_other_writer(fd);
    return outcome(retried([&] { return ::flock(fd, LOCK_EX); }));
}

int try_lock_exclusive(int fd)
{
    if (const int error = simulated_error(call::flock); error != 0)
        return error;
    simulate_other_writer(fd);
    // EWOULDBLOCK is not EINTR, so retried hands it back at once instead of spinning until the
    // lock is free.
    return outcome(retried([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }));
}

io_result read_at(int fd, char* buffer, std::size_t size, off_t at)
{
    if (const int error = simulated_error(call::pread); error != 0)
        return {0, error};
    return moved(retried([&] { return ::pread(fd, buffer, size, at); }));
}

// The header writes the value as a plain number. A platform where AT_FDCWD differs stops the build
// here, where otherwise names would be resolved against a wrong descriptor.
static_assert(working_folder == AT_FDCWD);

open_result open_at(int folder, const char* name, int flags, mode_t mode)
{
    // O_NOFOLLOW covers the last component only; a link earlier in a name with slashes is still
    // followed.
    return opened_at(folder, name, flags | O_NOFOLLOW, mode);
}

open_result open_folder_at(int folder, const char* name)
{
    // O_PATH with O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that fail. The
    // descriptor serves the relative calls but cannot be read from, so scan_folder opens the
    // folder again.
    return opened_at(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
}

open_result create_unnamed_in(int folder, mode_t mode)
{
    // O_TMPFILE takes the folder as its path, hence the dot. O_EXCL must stay out of the flags, or
    // name_file_at could not link the file later.
    return opened_at(folder, ".", O_TMPFILE | O_RDWR, mode);
}

file_status status_at(int folder, const char* name)
{
    return status_at_with(folder, name, AT_SYMLINK_NOFOLLOW);
}

int link_target_at(int folder, const char* name, char* target, std::size_t size)
{
    if (const int error = simulated_error(call::readlink); error != 0)
        return error;
    // readlinkat writes no ending zero, so one byte is kept for it: a size of 256 takes up to 255
    // bytes of target. size must be at least 1, or the subtraction wraps around.
    const ssize_t length = ::readlinkat(folder, name, target, size - 1);
    if (length < 0)
        return errno;
    target[length] = '\0';
    return 0;
}

// Through the descriptor's entry in /proc, which any user may link; where /proc is not
// there, by the descriptor itself, which needs a capability.
int name_file_at(int fd, int folder, const char* name)
{
    if (const int error = simulated_error(call::linkat); error != 0)
        return error;
    // The prefix takes 14 of the 32 bytes and the last stays zero, which leaves 17 for the number;
    // an int needs at most 11.
    char own[32] = "/proc/self/fd/";  // the rest of it is zeros: the number ends it
    std::to_chars(own + std::strlen(own), own + sizeof own - 1, fd);
    // The entry in /proc is itself a link, so it has to be followed for the file, and not the
    // entry, to get the name.
    if (::linkat(AT_FDCWD, own, folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Any other error, EEXIST included, is the answer. ENOENT alone leads to the second way, whose
    // own error then counts.
    if (errno != ENOENT)
        return errno;
    return outcome(::linkat(fd, "", folder, name, AT_EMPTY_PATH));
}

int replace_name_at(int folder, const char* from, const char* to)
{
    if (const int error = simulated_error(call::rename); error != 0)
        return error;
    return outcome(retried([&] { return ::renameat(folder, from, folder, to); }));
}

int remove_name_at(int folder, const char* name)
{
    if (const int error = simulated_error(call::unlink); error != 0)
        return error;
    // With flags 0 this removes files and links, not folders.
    return outcome(retried([&] { return ::unlinkat(folder, name, 0); }));
}

int scan_folder(int folder, void (*each)(const char* name, file_kind kind, void* context),
                void* context)
{
    if (const int error = simulated_error(call::readdir); error != 0)
        return error;
    const int fd = retried([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return errno;
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (!is_dot_or_dot_dot(entry->d_name))
            each(entry->d_name, kind_of_entry(entry->d_type), context);
        errno = 0;
    }
    const int error = errno;
    ::closedir(entries);
    return error;
}

int folder_names(int folder, std::vector<std::string>& names)
{
    const auto keep = [](const char* name, file_kind, void* context) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(name);
    };
    return scan_folder(folder, keep, &names);
}

io_result list_attributes(int fd, char* names, std::size_t size)
{
    if (const int error = simulated_error(call::flistxattr); error != 0)
        return {0, error};
    return moved(retried([&] { return ::flistxattr(fd, names, size); }));
}

io_result get_attribute(int fd, const char* name, char* value, std::size_t size)
{
    if (const int error = simulated_error(call::fgetxattr); error != 0)
        return {0, error};
    return moved(retried([&] { return ::fgetxattr(fd, name, value, size); }));
}

int set_attribute(int fd, const char* name, const char* value, std::size_t size)
{
    if (const int error = simulated_error(call::fsetxattr); error != 0)
        return error;
    // Flags 0 create the attribute or replace the value it has.
    return outcome(retried([&] { return ::fsetxattr(fd, name, value, size, 0); }));
}

int remove_attribute(int fd, const char* name)
{
    if (const int error = simulated_error(call::fremovexattr); error != 0)
        return error;
    return outcome(retried([&] { return ::fremovexattr(fd, name); }));
}

io_result path_attribute_size(const char* path, const char* name)
{
    if (const int error = simulated_error(call::getxattr); error != 0)
        return {0, error};
    // A null buffer of size 0 asks for the length alone, so bytes is the size of a value that was
    // not copied.
    return moved(retried([&] { return ::getxattr(path, name, nullptr, 0); }));
}

std::uint64_t random_seed()
{
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
        return seed;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) * 0x9E3779B97F4A7C15U ^
           static_cast<std::uint64_t>(::getpid());
}

open_result open_path(const char* path) { return opened_at(working_folder, path, O_PATH, 0); }

mode_t restrict_creation_mask(mode_t bits)
{
    const mode_t was = ::umask(0);
    static_cast<void>(::umask(was | bits));
    return was;
}

int set_owner(int fd, uid_t owner, gid_t group)
{
    if (const int error = simulated_error(call::fchown); error != 0)
        return error;
    // A change of owner can clear the set-ID bits, so a caller that sets both calls set_mode
    // afterwards.
    return outcome(retried([&] { return ::fchown(fd, owner, group); }));
}

int set_mode(int fd, mode_t mode)
{
    if (const int error = simulated_error(call::fchmod); error != 0)
        return error;
    // The umask does not apply here, unlike the mode given to an open.
    return outcome(retried([&] { return ::fchmod(fd, mode); }));
}

int wait_readable(int fd)
{
    if (const int error = simulated_error(call::poll); error != 0)
        return error;
    pollfd input{fd, POLLIN, 0};
    // The wait has no time limit. A hangup or an error on fd also ends it with 0, and the read
    // that follows tells which it was.
    return retried([&] { return ::poll(&input, 1, -1); }) < 0 ? errno : 0;
}

file_status status(int fd)
{
    if (const int error = simulated_error(call::fstat); error != 0)
        return {.error = error};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {.error = errno};
    return status_of(st);
}

int truncate(int fd, off_t length)
{
    if (const int error = simulated_error(call::ftruncate); error != 0)
        return error;
    return outcome(retried([&] { return ::ftruncate(fd, length); }));
}

// A close interrupted by a signal has already released the descriptor on Linux, and so has
// one that fails: the descriptor is released whatever the outcome, a simulated failure too.
int close(int fd)
{
    // The descriptor is closed even when a failure is simulated, so the test build leaks none. A
    // real error goes before the simulated one.
    const int simulated = simulated_error(call::close);
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return simulated;
}

open_result open_to_look_at(const char* path)
{
    return opened_at(AT_FDCWD, path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
}

file_status status_of_path(const char* path)
{
    if (const int error = simulated_error(call::stat); error != 0)
        return {.error = error};
    struct stat st {};
    if (::stat(path, &st) != 0)
        return {.error = errno};
    return status_of(st);
}

int keep_across_exec(int fd)
{
    if (const int error = simulated_error(call::fcntl); error != 0)
        return error;
    return outcome(::fcntl(fd, F_SETFD, 0));
}

file_status status_following_at(int folder, const char* name)
{
    return status_at_with(folder, name, 0);
}

open_result open_following_at(int folder, const char* name, int flags)
{
    return opened_at(folder, name, flags, 0);
}

std::string_view call_name(call kind) { return call_names.at(static_cast<std::size_t>(kind)); }

uid_t effective_user() { return ::geteuid(); }

int may_execute(const char* path)
{
    return entry_call(call::access, [&] { return ::access(path, X_OK); });
}

int current_folder(std::string& path)
{
    if (const int error = simulated_error(call::getcwd); error != 0)
        return error;
    std::array<char, PATH_MAX> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr)
        return errno;
    path = cwd.data();
    return 0;
}

int make_folder_at(int folder, const char* name, mode_t mode)
{
    return entry_call(call::mkdir, [&] { return ::mkdirat(folder, name, mode); });
}

int remove_folder_at(int folder, const char* name)
{
    return entry_call(call::rmdir, [&] { return ::unlinkat(folder, name, AT_REMOVEDIR); });
}

int make_link_at(const char* target, int folder, const char* name)
{
    if (const int error = simulated_error(call::symlink); error != 0)
        return error;
    return outcome(::symlinkat(target, folder, name));
}

int move_name_at(int from_folder, const char* from, int to_folder, const char* to)
{
    return entry_call(call::rename, [&] { return ::renameat(from_folder, from, to_folder, to); });
}

bool terminal(int fd)
{
    if (simulated_error(call::isatty) != 0)
        return false;
    return ::isatty(fd) == 1;
}

bool descriptor_closed(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) != 0 && errno == EBADF;
}

open_result open_null_for_writing()
{
    if (const int error = simulated_error(call::open); error != 0)
        return {-1, error};
    const int fd = retried([] { return ::open("/dev/null", O_WRONLY); });
    if (fd < 0)
        return {-1, errno};
    return {fd, 0};
}

int wait_readable_any(std::span<watched_fd> fds, int wait_ms)
{
    if (const int error = simulated_error(call::poll); error != 0)
        return error;
    std::array<pollfd, 4> watched{};
    if (fds.size() > watched.size())
        return EINVAL;
    for (std::size_t i = 0; i < fds.size(); ++i)
        watched.at(i) = {fds[i].fd, POLLIN, 0};
    int result = 0;
    do
        result = ::poll(watched.data(), fds.size(), wait_ms);
    while (result < 0 && errno == EINTR && wait_ms < 0);
    if (result < 0)
        return errno == EINTR ? 0 : errno;
    for (std::size_t i = 0; i < fds.size(); ++i)
        fds[i].ready = watched.at(i).revents != 0;
    return 0;
}

}  // namespace njdeck::sys
