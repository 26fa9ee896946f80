// POSIX calls of the reader and the deck writer, with EINTR retried.
#include "recio/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace njdeck::sys {

io_result read(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR)
            return {0, errno};
    }
}

io_result write(int fd, const char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n >= 0)
            return {static_cast<std::size_t>(n), 0};
        if (errno != EINTR)
            return {0, errno};
    }
}

namespace {

open_result open_with(const char* path, int flags)
{
    for (;;) {
        const int fd = ::open(path, flags | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {fd, 0};
        if (errno != EINTR)
            return {-1, errno};
    }
}

}  // namespace

open_result create_new(const char* path) { return open_with(path, O_CREAT | O_EXCL); }

open_result open_existing(const char* path) { return open_with(path, O_CREAT); }

int lock_exclusive(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int wait_readable(int fd)
{
    for (;;) {
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, -1) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

file_status status(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {false, 0, errno};
    return {S_ISREG(st.st_mode), st.st_size, 0};
}

int truncate(int fd, off_t length)
{
    for (;;) {
        if (::ftruncate(fd, length) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int close(int fd)
{
    // A close interrupted by a signal has already released the descriptor on Linux.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

}  // namespace njdeck::sys
