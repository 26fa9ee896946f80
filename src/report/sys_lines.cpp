// The line writer's write and wait, with nothing retried.
#include "report/sys_lines.h"

#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace njdeck::sys_lines {
namespace {

#if !defined(NJDECK_SIMULATE_IO_ERRORS)
constexpr int simulated_error(call, int) { return 0; }
constexpr std::size_t simulated_write_size(int, std::size_t size) { return size; }
#endif

timespec as_timespec(int ms) { return {ms / 1000, static_cast<long>(ms % 1000) * 1'000'000}; }

// ppoll on the descriptors given (none: a plain sleep), with timeout_ms as wait_writable
// takes it.
int wait_for(pollfd* fds, nfds_t count, int timeout_ms, const sigset_t* during_wait)
{
    const timespec limit = as_timespec(timeout_ms < 0 ? 0 : timeout_ms);
    return ::ppoll(fds, count, timeout_ms < 0 ? nullptr : &limit, during_wait);
}

#if defined(NJDECK_SIMULATE_IO_ERRORS)
// A simulated wait oversleeps its timeout by this much, as a wait on a loaded machine does.
constexpr int oversleep_ms = 20;

// A descriptor that takes nothing for the stall (negative: for ever): the wait sleeps as a
// wait on it would, and times out when the stall outlasts its timeout. False when the
// descriptor takes output again within the timeout: the real wait then follows.
bool stalled(int fd, int timeout_ms, const sigset_t* during_wait, wait_result& result)
{
    const int stall = simulated_stall_ms(fd);
    if (stall == 0)
        return false;
    const bool outlasts = stall < 0 || (timeout_ms != no_timeout && timeout_ms < stall);
    const int sleep_ms = !outlasts ? stall : timeout_ms == no_timeout ? no_timeout
                                                                       : timeout_ms + oversleep_ms;
    if (wait_for(nullptr, 0, sleep_ms, during_wait) < 0) {
        result = {wait_outcome::failed, errno};
        return true;
    }
    result = {wait_outcome::timed_out, 0};
    return outlasts;
}
#else
constexpr bool stalled(int, int, const sigset_t*, wait_result&) { return false; }
#endif

}  // namespace

write_result write(int fd, const char* bytes, std::size_t size)
{
    if (const int error = simulated_error(call::write, fd); error != 0)
        return {0, error};
    const ssize_t written = ::write(fd, bytes, simulated_write_size(fd, size));
    if (written < 0)
        return {0, errno};
    return {static_cast<std::size_t>(written), 0};
}

wait_result wait_writable(int fd, int timeout_ms, const sigset_t* during_wait)
{
    if (const int error = simulated_error(call::poll, fd); error != 0)
        return {wait_outcome::failed, error};
    if (wait_result result{}; stalled(fd, timeout_ms, during_wait, result))
        return result;
    pollfd output{fd, POLLOUT, 0};
    const int ready = wait_for(&output, 1, timeout_ms, during_wait);
    if (ready < 0)
        return {wait_outcome::failed, errno};
    return {ready > 0 ? wait_outcome::ready : wait_outcome::timed_out, 0};
}

}  // namespace njdeck::sys_lines
