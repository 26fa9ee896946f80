// A thin layer over the POSIX calls that the reader, the deck writer and the opening of the
// material list make. Each call
// retries EINTR and reports errno instead of -1, so callers never look at errno themselves.
//
// The fault-injecting test build (tests/failure) compiles this same layer with
// NJDECK_SIMULATE_IO_ERRORS defined and links a countdown that makes a chosen call fail;
// in njdeck itself nothing can make a call fail that the system did not fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace njdeck::sys {

struct io_result {
    std::size_t bytes;  // bytes moved when error is 0
    int error;          // errno, or 0
};

struct open_result {
    int fd;     // -1 on failure
    int error;  // errno, or 0
};

struct file_status {
    bool regular;
    off_t size;
    int error;  // errno, or 0
};

io_result read(int fd, char* buffer, std::size_t size);
io_result write(int fd, const char* bytes, std::size_t size);
// Creates an ordinary file (mode 0666 before the umask) for writing; EEXIST when the name
// exists already, whatever it names.
open_result create_new(const char* path);
// Opens a name that exists for writing without truncating it (creating the file should it
// have gone meanwhile). Blocks on a FIFO until it has a reader.
open_result open_existing(const char* path);
// Opens a file for reading only; a terminal it names does not become the controlling one.
// Blocks on a FIFO until it has a writer.
open_result open_for_reading(const char* path);
// Takes an exclusive advisory lock (flock) on the open file, waiting while another holds
// one; closing the descriptor releases it. Returns errno, or 0.
int lock_exclusive(int fd);
// Waits until fd has input to read, or its end (poll). Returns errno, or 0.
int wait_readable(int fd);
file_status status(int fd);
int truncate(int fd, off_t length);
int close(int fd);

// The calls of this layer, as the fault-injecting test build counts them. A new call adds
// its name here and asks simulated_error before it does its work.
enum class call : std::uint8_t { read, write, open, fstat, ftruncate, close, flock, poll };

#if defined(NJDECK_SIMULATE_IO_ERRORS)
// Defined by the test build's countdown. The error number the call is to report instead of
// its own outcome, or 0 to leave it alone.
int simulated_error(call kind);
// How many of size bytes a write is to store: all of them, or fewer for a short write.
std::size_t simulated_write_size(std::size_t size);
// Called by lock_exclusive just before it locks: may play another writer that got to the
// file first and wrote into it.
void simulate_other_writer(int fd);
#endif

}  // namespace njdeck::sys
