// The programs a --njoy run needs and the running of ninja. NJOY is $NJOY, else njoy on the
// PATH; ninja is ninja on the PATH, needed only when njdeck runs it.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

// The absolute path of an executable file: a name with a / as it stands (made absolute),
// else the first match on the PATH. Nothing when there is none; io_failure (getcwd) when a
// relative name's current folder cannot be told.
std::optional<std::string> find_program(const std::string& name);

// $NJOY when it is set and not empty, else "njoy".
std::string njoy_name();

// Why $NJOY, set and not empty, is no program (find_program finds none by it): "names no
// file", "is a folder", "is not executable" for a name with a /, "is no program on the PATH"
// for one without. Nothing when NJOY is not set.
std::optional<std::string_view> why_njoy_is_no_program();

// njdeck itself, absolute (/proc/self/exe).
std::string own_program();

// The current folder, absolute.
std::string current_folder();

// The parallel runs: the machine's cores, fewer when the memory available would not hold
// that many runs of the largest estimate; at least 1.
unsigned default_jobs(std::uint64_t largest_memory_bytes);

// A stop signal that arrived while the stops were held after run_ninja, taken; 0 for none.
int take_pending_stop();

// The stop signals (SIGINT, SIGTERM, SIGHUP) and SIGCHLD: held while njdeck or a job waits
// for a child, and taken with sigwaitinfo.
sigset_t stops_and_child();

// How a shell reports a command's end: its exit status, or 128 + the signal that ended it.
int shell_status(int wait_status);

// argv as execv and posix_spawn take it: the words, then a null pointer.
std::vector<char*> exec_words(const std::vector<std::string>& argv);

// How ninja ended: its status, or the stop signal that njdeck passed on to it. A --slurm run
// gives the same for its tasks: status 12 when one ended with neither 0 nor 8 and left no
// status file.
struct ninja_end {
    int status = 0;
    int stop_signal = 0;
};

// Runs the command (argv[0] absolute) with its standard output on standard error, and waits
// for it. A stop signal meanwhile is passed on to it (ninja then ends the runs it started)
// and remembered; the wait goes on until it has ended. Stop signals stay held afterwards, so
// that the caller can write its table before it ends by the signal.
ninja_end run_ninja(const std::vector<std::string>& argv);

}  // namespace njdeck
