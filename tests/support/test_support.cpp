// Helpers shared by the unit tests.
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace njdeck::test {

namespace {

constexpr const char* inherited_dir_variable = "NJDECK_TEST_DIR";

}  // namespace

std::string blanks(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

scratch_folder::scratch_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "njdeck-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

scratch_folder::~scratch_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

temp_dir::temp_dir() : previous_(std::filesystem::current_path().string())
{
    if (const char* inherited = std::getenv(inherited_dir_variable)) {
        path_ = inherited;
    } else {
        path_ = owned_.emplace().path();
        setenv(inherited_dir_variable, path_.c_str(), 1);
    }
    std::filesystem::current_path(path_);
}

// The working directory is restored before the owned folder goes with its members.
temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (owned_)
        unsetenv(inherited_dir_variable);
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string list_folder()
{
    std::string joined;
    for (const auto& name : names_in("."))
        joined += name + "\n";
    return joined;
}

std::map<std::string, std::string> read_folder(const std::string& path)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        files[entry.path().filename().string()] =
            entry.is_directory() ? "(a directory)" : read_file(entry.path().string());
    return files;
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string endf_line(std::string_view fields, int mat, int mf, int mt, std::string_view end)
{
    char control[32];
    std::snprintf(control, sizeof control, "%4d%2d%3d%5d", mat, mf, mt, 1);
    std::string line(fields);
    line.resize(66, ' ');
    return line + control + std::string(end);
}

std::string exact_lines(std::initializer_list<std::string_view> lines)
{
    constexpr std::string_view special = ".[]{}()\\*+?^$|";
    std::string regex = "^";
    for (std::string_view line : lines) {
        for (char c : line) {
            if (special.find(c) != std::string_view::npos)
                regex += '\\';
            regex += c;
        }
        regex += "\r?\n";
    }
    return regex + "$";
}

}  // namespace njdeck::test
