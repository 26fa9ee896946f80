// Runs a deck program as a child process in a folder of its own, feeding its standard input
// through a pipe, and collects its exit status, outputs, peak memory and the folder after it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace njdeck::test {

// A fresh folder under the system's temporary folder, removed with all it holds.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct child_outcome {
    int status = -1;  // the exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
    long peak_rss_kib = 0;
};

// Writes the whole standard input of the child to fd; may stop early when the child has
// closed its end (writes then fail with EPIPE).
using input_feed = std::function<void(int fd)>;

// Runs binary in work with the extra environment settings ("NAME=value") added to the
// test's own; standard output and standard error are collected through files in scratch.
child_outcome run_child(const std::string& binary, const std::string& work,
                        const std::string& scratch, const std::vector<std::string>& settings,
                        const input_feed& feed);

// Writes all bytes to fd; false once a write fails.
bool write_fully(int fd, const char* bytes, std::size_t size);
input_feed feed_bytes(std::string bytes);

// The entries of a folder, name to content (a directory reads as "(a directory)").
std::map<std::string, std::string> read_folder(const std::string& path);

}  // namespace njdeck::test
