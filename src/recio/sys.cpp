// POSIX calls of the reader, the deck writer and the material list's open, with EINTR retried.
#include "recio/sys.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace njdeck::sys {
namespace {

#if !defined(NJDECK_SIMULATE_IO_ERRORS)
constexpr int simulated_error(call) { return 0; }
constexpr std::size_t simulated_write_size(std::size_t size) { return size; }
constexpr void simulate_other_writer(int) {}
#endif

// Makes the call again for as long as a signal interrupts it; errno tells why a result
// below 0 failed.
template <typename posix_call>
auto retried(const posix_call& attempt)
{
    for (;;) {
        const auto result = attempt();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

io_result moved(ssize_t bytes)
{
    if (bytes < 0)
        return {0, errno};
    return {static_cast<std::size_t>(bytes), 0};
}

int outcome(int result) { return result == 0 ? 0 : errno; }

// Every open comes here, so the fault-injecting build counts each one.
open_result open_with(const char* path, int flags, mode_t mode = 0666)
{
    if (const int error = simulated_error(call::open); error != 0)
        return {-1, error};
    const int fd = retried([&] { return ::open(path, flags | O_CLOEXEC, mode); });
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
    const std::size_t stored = simulated_write_size(size);
    return moved(retried([&] { return ::write(fd, bytes, stored); }));
}

open_result create_new(const char* path) { return open_with(path, O_WRONLY | O_CREAT | O_EXCL); }

open_result open_existing(const char* path, bool read_too)
{
    return open_with(path, (read_too ? O_RDWR : O_WRONLY) | O_CREAT);
}

open_result create_beside(const char* path, mode_t mode)
{
    return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

open_result open_for_reading(const char* path) { return open_with(path, O_RDONLY | O_NOCTTY); }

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
    return outcome(retried([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }));
}

io_result read_at(int fd, char* buffer, std::size_t size, off_t at)
{
    if (const int error = simulated_error(call::pread); error != 0)
        return {0, error};
    return moved(retried([&] { return ::pread(fd, buffer, size, at); }));
}

int link_target(const char* path, char* target, std::size_t size)
{
    if (const int error = simulated_error(call::readlink); error != 0)
        return error;
    const ssize_t length = ::readlink(path, target, size - 1);
    if (length < 0)
        return errno;
    target[length] = '\0';
    return 0;
}

int set_owner(int fd, uid_t owner, gid_t group)
{
    if (const int error = simulated_error(call::fchown); error != 0)
        return error;
    return outcome(retried([&] { return ::fchown(fd, owner, group); }));
}

int set_mode(int fd, mode_t mode)
{
    if (const int error = simulated_error(call::fchmod); error != 0)
        return error;
    return outcome(retried([&] { return ::fchmod(fd, mode); }));
}

int replace_name(const char* from, const char* to)
{
    if (const int error = simulated_error(call::rename); error != 0)
        return error;
    return outcome(retried([&] { return ::rename(from, to); }));
}

int remove_name(const char* path)
{
    if (const int error = simulated_error(call::unlink); error != 0)
        return error;
    return outcome(retried([&] { return ::unlink(path); }));
}

int wait_readable(int fd)
{
    if (const int error = simulated_error(call::poll); error != 0)
        return error;
    pollfd input{fd, POLLIN, 0};
    return retried([&] { return ::poll(&input, 1, -1); }) < 0 ? errno : 0;
}

file_status status(int fd)
{
    if (const int error = simulated_error(call::fstat); error != 0)
        return {.error = error};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {.error = errno};
    return {S_ISREG(st.st_mode), st.st_size, st.st_nlink, st.st_mode & 07777, st.st_uid,
            st.st_gid, 0};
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
    const int simulated = simulated_error(call::close);
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return simulated;
}

}  // namespace njdeck::sys
