// Runs a program as a child process, the way every test that runs njdeck or a probe does:
// arguments, extra environment settings, a working folder, a chosen standard input, and a
// hook for what the child must take on just before exec. Standard output and standard error
// go to files of the child's own, read when it is waited for.
#pragma once

#include "support/test_support.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace njdeck::test {

// Standard input of a child: a descriptor of the test's, or one of these.
inline constexpr int null_input = -1;    // /dev/null
inline constexpr int closed_input = -2;  // no standard input at all

struct child_options {
    std::vector<std::string> args{};      // after the program's own name
    std::vector<std::string> settings{};  // "NAME=value", in place of the test's own NAME
    std::string folder{};                 // working folder; empty: the test's own
    int input = null_input;
    bool error_unwritable = false;        // standard error open for reading only
    // Runs in the child after its descriptors and folder are set, just before exec; false
    // ends the child with status 127 and a line on its standard error.
    std::function<bool()> before_exec{};
};

struct child_outcome {
    int status = -1;  // the exit status; -1 when a signal ended the child
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
    long peak_rss_kib = 0;
};

// How long a wait gives a child by default: any run of the tests ends far sooner, and a hung
// one fails its test with a message well before ctest's own timeout would end it.
inline constexpr std::chrono::milliseconds default_wait_bound{30'000};

// A started child. Every descriptor of the test but the chosen standard input is closed in
// it, and SIGPIPE has its default action. Throws when it cannot be started.
class child_process {
public:
    child_process(const std::string& program, const child_options& options);
    // A child not waited for (its test ended early) is killed and reaped.
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child to end, for at most bound. A child still running then is killed
    // and reaped, and the wait throws std::runtime_error naming the program, what was
    // awaited and the bound, which fails the test that waited.
    child_outcome wait(std::string_view awaited = "its end",
                       std::chrono::milliseconds bound = default_wait_bound);

private:
    bool ends_within(std::chrono::milliseconds bound) const;

    std::string program_;
    scratch_folder outputs_;
    pid_t pid_ = -1;
};

// A pipe whose ends are closed by the object, each at the latest when it goes; a child
// gets its own copy of an end, so the test closes its copy of the read end once the child
// that reads it is started.
struct pipe_ends {
    int read = -1;
    int write = -1;
    pipe_ends();  // throws when no pipe can be made
    ~pipe_ends();
    pipe_ends(const pipe_ends&) = delete;
    pipe_ends& operator=(const pipe_ends&) = delete;
    void close_read();
    void close_write();
};

// Writes the whole standard input of the child to fd; may stop early when the child has
// closed its end (writes then fail with EPIPE).
using input_feed = std::function<void(int fd)>;

// Runs program to its end, waiting at most default_wait_bound; with a feed, its standard
// input is a pipe that the feed writes while the run goes on.
child_outcome run_child(const std::string& program, child_options options = {},
                        const input_feed& feed = {});

// Writes all bytes to fd; false once a write fails.
bool write_fully(int fd, const char* bytes, std::size_t size);
input_feed feed_bytes(std::string bytes);

}  // namespace njdeck::test
