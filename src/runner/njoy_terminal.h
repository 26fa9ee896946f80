// NJOY's terminal output as the per-deck job takes it: from a pipe, each line handed to the
// run's terminal_watch as it comes, and kept in the job's log file within a bound: the first
// and the last MiB, with a line between them that says how many bytes were left out. (NJOY's
// listing, the file `output`, is NJOY's own and is kept as NJOY wrote it.)
#pragma once

#include "runner/classify.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

class njoy_terminal {
public:
    // The bytes kept at each end of the output.
    static constexpr std::size_t kept_bytes = std::size_t{1} << 20;

    // The log is the open file log_fd, which path names in a failure.
    njoy_terminal(int log_fd, std::string path);

    // Takes what one read of the pipe, which has output or its end, gives; false once the
    // pipe is at its end (no writer is left). A failed read throws io_failure.
    bool take_ready(int pipe_fd);
    // Takes what the pipe holds already, for at most a second (a writer that escaped NJOY's
    // process group may go on writing). A failed call throws io_failure.
    void drain(int pipe_fd);
    // The last line to the watch, and the log's end: the line on what was left out and the
    // last MiB. A failed write throws io_failure.
    void finish();

    const terminal_watch& watch() const { return watch_; }
    // The log's path, which names it in a failure.
    const std::string& path() const { return path_; }

private:
    // Whether the pipe has output, or its end, now.
    bool ready_now(int pipe_fd) const;
    void take(std::string_view bytes);
    void take_lines(std::string_view bytes);
    void keep(std::string_view bytes);
    void write_log(std::string_view bytes) const;
    // The line between the two ends kept, on its own line.
    std::string left_out_note(std::uint64_t left_out) const;

    int log_fd_;
    std::string path_;
    terminal_watch watch_;
    std::string line_;  // the line being taken, cut to terminal_watch::line_bytes
    std::uint64_t total_ = 0;
    bool head_ends_line_ = true;  // the first kept_bytes written end with a line feed
    std::vector<char> tail_;      // the output after the first kept_bytes: a ring, once full
    std::size_t tail_next_ = 0;   // where the ring's next byte goes
    std::vector<char> buffer_;    // one read of the pipe
};

}  // namespace njdeck
