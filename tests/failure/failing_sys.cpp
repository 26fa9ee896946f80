// The POSIX call layer of the failing test build of njdeck. Every call goes to the real one,
// except that the N-th call of one kind on a deck file fails with a chosen error number:
//   NJDECK_FAIL_CALL   open, flock, write, fstat, ftruncate or close; or short-write, which
//                      makes the N-th write store only the first half of its bytes, without
//                      error; or other-writer, which makes the N-th lock call find that
//                      another writer got in first and left other_writer_bytes in the file
//   NJDECK_FAIL_AT     N, counted from 1 over the whole run
//   NJDECK_FAIL_ERRNO  the error number the failing call reports
// Without NJDECK_FAIL_CALL no call fails. Reads of standard input are never counted.
#include "recio/sys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace njdeck::sys {
namespace {

struct injection {
    std::string_view call;
    long at = 0;
    int error = 0;
};

std::string_view setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

long number_setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

const injection& chosen()
{
    static const injection choice{setting("NJDECK_FAIL_CALL"), number_setting("NJDECK_FAIL_AT"),
                                  static_cast<int>(number_setting("NJDECK_FAIL_ERRNO"))};
    return choice;
}

int deck_fd = -1;
long calls_counted = 0;

// Counts a call of this kind; true when it is the one chosen to fail.
bool fails_now(std::string_view call)
{
    if (call != chosen().call)
        return false;
    return ++calls_counted == chosen().at;
}

bool on_deck(int fd) { return fd >= 0 && fd == deck_fd; }

// Longer than any deck of the failure tests.
constexpr std::size_t other_writer_bytes = 5000;

void write_as_other_writer(int fd)
{
    const std::string bytes(other_writer_bytes, 'o');
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

}  // namespace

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
    if (on_deck(fd) && fails_now("write"))
        return {0, chosen().error};
    if (on_deck(fd) && fails_now("short-write"))
        size /= 2;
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
    if (fails_now("open"))
        return {-1, chosen().error};
    for (;;) {
        const int fd = ::open(path, flags | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            deck_fd = fd;
            return {fd, 0};
        }
        if (errno != EINTR)
            return {-1, errno};
    }
}

}  // namespace

open_result create_new(const char* path) { return open_with(path, O_CREAT | O_EXCL); }

open_result open_existing(const char* path) { return open_with(path, O_CREAT); }

int lock_exclusive(int fd)
{
    if (on_deck(fd) && fails_now("flock"))
        return chosen().error;
    if (on_deck(fd) && fails_now("other-writer"))
        write_as_other_writer(fd);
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
    if (on_deck(fd) && fails_now("fstat"))
        return {false, 0, chosen().error};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {false, 0, errno};
    return {S_ISREG(st.st_mode), st.st_size, 0};
}

int truncate(int fd, off_t length)
{
    if (on_deck(fd) && fails_now("ftruncate"))
        return chosen().error;
    for (;;) {
        if (::ftruncate(fd, length) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Like a close that fails with EIO, a failing close still releases the descriptor.
int close(int fd)
{
    const bool fails = on_deck(fd) && fails_now("close");
    if (on_deck(fd))
        deck_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return fails ? chosen().error : 0;
}

}  // namespace njdeck::sys
