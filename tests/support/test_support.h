// Small helpers for the unit tests: the '_' notation for blanks, a temporary working
// folder, whole-file reads and writes, and exact-match regexes for death tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace njdeck::test {

// The text with every '_' turned into a blank, so that table rows show their blanks.
std::string blanks(std::string_view text);

// A fresh folder made with mkdtemp that is the working directory while the object lives;
// the previous working directory is restored and the folder removed with all it holds.
//
// Death-test children re-run the test from its start. The folder's path travels to them
// in the environment, so a child works in its parent's folder instead of making one of its
// own that nobody would remove, and the parent can look at what the child left behind.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    bool owner_ = false;
};

bool file_exists(const std::string& path);
// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
// The names in the current folder, sorted, without "." and "..".
std::string list_folder();

// A POSIX extended regex that matches exactly these lines, each ended by LF or CR LF.
std::string exact_lines(std::initializer_list<std::string_view> lines);

}  // namespace njdeck::test
