// The system calls of the line writer (standard error, standard output, the console): one
// write and one wait until a descriptor takes output; and the test of an error that means a
// non-blocking descriptor is not ready, which the reader's input shares. Unlike the reader's
// and the deck writer's calls, these retry nothing: EINTR, EAGAIN and short writes reach the
// line writer, which decides what each means for its line. Everything here is
// async-signal-safe.
//
// The fault-injecting test build (tests/failure) compiles this same layer with
// NJDECK_SIMULATE_IO_ERRORS defined and links a countdown that makes a chosen call fail,
// store fewer bytes, or find the descriptor taking nothing for a while.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace njdeck::sys_lines {

struct write_result {
    std::size_t bytes;  // bytes taken when error is 0
    int error;          // errno, or 0
};

enum class wait_outcome : std::uint8_t { ready, timed_out, failed };

struct wait_result {
    wait_outcome outcome;
    int error;  // errno when failed (EINTR: a signal came), else 0
};

// Where a wait has no time limit.
inline constexpr int no_timeout = -1;

write_result write(int fd, const char* bytes, std::size_t size);

// Waits (ppoll) at most timeout_ms, or without limit for no_timeout, until fd takes output,
// with the signal mask during_wait in force meanwhile (nullptr: the mask as it is).
wait_result wait_writable(int fd, int timeout_ms, const sigset_t* during_wait);

// Whether an error means only that a non-blocking descriptor is not ready yet. EWOULDBLOCK
// is EAGAIN on Linux; written apart for systems where it is not.
constexpr bool would_block(int error)
{
    if (error == EAGAIN)
        return true;
    return error == EWOULDBLOCK;
}

// The calls of this layer, as the fault-injecting test build counts them.
enum class call : std::uint8_t { write, poll };

#if defined(NJDECK_SIMULATE_IO_ERRORS)
// Defined by the test build's countdown. The error number the call on fd is to report
// instead of its own outcome, or 0 to leave it alone.
int simulated_error(call kind, int fd);
// How many of size bytes a write on fd is to store: all of them, or fewer for a short write.
std::size_t simulated_write_size(int fd, std::size_t size);
// How long, in milliseconds, fd is to take no output from this wait on: 0 for as it is,
// a negative number for never again.
int simulated_stall_ms(int fd);
#endif

}  // namespace njdeck::sys_lines
