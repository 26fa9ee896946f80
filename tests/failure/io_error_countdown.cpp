// The countdown of the failing test build of njdeck: its POSIX call layer (src/recio/sys.cpp,
// compiled with NJDECK_SIMULATE_IO_ERRORS) asks here before each call. The N-th call of the
// chosen kind fails with a chosen error number:
//   NJDECK_FAIL_CALL   read, open, write, fstat, ftruncate, close, flock, poll, pread,
//                      readlink, fchown, fchmod, rename or unlink; or
//                      short-write, which makes the N-th write store only the first half of
//                      its bytes, without error; or other-writer, which makes the N-th lock
//                      call find that another writer got in first and left other_writer_bytes
//                      in the file
//   NJDECK_FAIL_AT     N, counted from 1 over the whole run
//   NJDECK_FAIL_ERRNO  the error number the failing call reports
// Without NJDECK_FAIL_CALL no call fails.
#include "recio/sys.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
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

// In the order of sys::call.
constexpr std::array<std::string_view, 14> call_names = {
    "read", "write",    "open",   "fstat",  "ftruncate", "close",  "flock",
    "poll", "pread",    "readlink", "fchown", "fchmod",  "rename", "unlink"};

// Longer than any deck of the failure tests.
constexpr std::size_t other_writer_bytes = 5000;

long calls_counted = 0;

// Counts a call of this kind; true when it is the one chosen to fail.
bool fails_now(std::string_view name)
{
    if (name != chosen().call)
        return false;
    return ++calls_counted == chosen().at;
}

}  // namespace

int simulated_error(call kind)
{
    return fails_now(call_names.at(static_cast<std::size_t>(kind))) ? chosen().error : 0;
}

std::size_t simulated_write_size(std::size_t size)
{
    return fails_now("short-write") ? size / 2 : size;
}

void simulate_other_writer(int fd)
{
    if (!fails_now("other-writer"))
        return;
    const std::string bytes(other_writer_bytes, 'o');
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

}  // namespace njdeck::sys
