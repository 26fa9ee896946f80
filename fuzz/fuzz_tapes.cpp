// Fuzz target for the tape index: the input is one file in a folder of its own, indexed as
// a --tapes folder is. The file is a tape or passed over, never both; every material of the
// index has a MAT from 1 to 9999 and a ZA from 0 to 999999, is the file's, and is among the
// heads that a plain reading of every line of the file finds, the first one first (a line of
// longest_tape_line bytes or more read as an empty one).
#include "tapes/endf_line.h"
#include "tapes/tape_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace njdeck;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_tapes: %s\n", what);
        std::abort();
    }
}

// The folder of the input, made once and removed at exit (its name in a plain array, which
// outlives the exit handlers).
char folder_name[] = "/tmp/njdeck-fuzz-tapes-XXXXXX";
char tape_name[sizeof folder_name + 5];

void remove_input_folder()
{
    ::unlink(tape_name);
    ::rmdir(folder_name);
}

std::string input_folder()
{
    static const bool made = [] {
        require(::mkdtemp(folder_name) != nullptr, "mkdtemp failed");
        std::snprintf(tape_name, sizeof tape_name, "%s/tape", folder_name);
        std::atexit(remove_input_folder);
        return true;
    }();
    static_cast<void>(made);
    return folder_name;
}

// Every head of the text, each line looked at once: three lines of MF 1 and MT 451 under one
// MAT, where the last line before with control fields is not of the same section.
std::vector<endf_head> heads_read_through(std::string_view text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        if (static_cast<std::ptrdiff_t>(line.size()) >= longest_tape_line)
            line.clear();
        else if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    std::vector<endf_head> heads;
    endf_control before;  // the last line before with control fields
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        const endf_control first = endf_control::of(lines[i]);
        const bool begins = first.in_head_section() && first.mat > 0 &&
                            !(before.in_head_section() && before.mat == first.mat);
        if (first.valid)
            before = first;
        if (!begins)
            continue;
        bool whole = true;
        for (std::size_t k = 1; k < endf_head::records; ++k) {
            const endf_control next = endf_control::of(lines[i + k]);
            whole = whole && next.in_head_section() && next.mat == first.mat;
        }
        if (!whole)
            continue;
        const std::array<std::string_view, endf_head::records> records{lines[i], lines[i + 1],
                                                                       lines[i + 2]};
        if (const auto head = endf_head::of(records)) {
            heads.push_back(*head);
            i += endf_head::records - 1;
            before = endf_control::of(lines[i]);
        }
    }
    return heads;
}

bool same(const endf_head& head, const tape_material& material)
{
    return head.mat == material.mat && head.za == material.za && head.liso == material.liso &&
           head.nsub == material.nsub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = input_folder() + "/tape";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "the input file cannot be written");
    require(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
            "the input file cannot be written");
    const std::vector<std::string> folders{input_folder()};
    const tape_index index = tape_index::of_folders(folders);
    require(index.tapes() + index.passed_over() == 1, "the file is not counted once");
    require((index.tapes() == 1) == !index.materials().empty(), "a tape without a material");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<endf_head> heads = heads_read_through(text);
    for (const tape_material& material : index.materials()) {
        require(material.path == path && material.file_bytes == size, "another file's material");
        require(material.mat >= 1 && material.mat <= 9999, "a MAT out of range");
        require(material.za >= 0 && material.za <= 999999, "a ZA out of range");
        require(std::any_of(heads.begin(), heads.end(),
                            [&](const endf_head& head) { return same(head, material); }),
                "a material that no head of the file gives");
    }
    if (!index.materials().empty())
        require(same(heads.front(), index.materials().front()), "not the file's first head");
    return 0;
}
