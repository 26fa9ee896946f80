// Small helpers for the tests: the '_' notation for blanks, temporary folders, whole-file
// reads and writes, folder listings, line splitting, ENDF lines, and exact-match regexes for
// death tests.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck::test {

// The text with every '_' turned into a blank, so that table rows show their blanks.
std::string blanks(std::string_view text);

// A fresh folder under the system's temporary folder, made with mkdtemp and removed with all
// it holds when the object goes. Throws when no folder can be made.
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

// A scratch folder that is the working directory while the object lives; the previous
// working directory is restored when it goes, also when an assertion ends the test early.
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
    std::string previous_;
    std::string path_;
    std::optional<scratch_folder> owned_;  // none in a death-test child
};

bool file_exists(const std::string& path);
// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& folder);
// The names in the current folder, sorted, without "." and "..", each ended by a line feed.
std::string list_folder();
// The entries of a folder, name to content (a directory reads as "(a directory)").
std::map<std::string, std::string> read_folder(const std::string& path);

// The lines of a text, each without its line feed; a last line without one counts too.
std::vector<std::string> lines_of(std::string_view text);

// One ENDF line: the fields cut or padded to 66 columns, then MAT, MF, MT, sequence number 1
// and the line's end.
std::string endf_line(std::string_view fields, int mat, int mf, int mt,
                      std::string_view end = "\n");

// A POSIX extended regex that matches exactly these lines, each ended by LF or CR LF.
std::string exact_lines(std::initializer_list<std::string_view> lines);

}  // namespace njdeck::test
