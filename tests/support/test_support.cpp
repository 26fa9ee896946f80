// Helpers shared by the unit tests.
#include "support/test_support.h"

#include <algorithm>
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

std::string make_unique_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "njdeck-unit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

}  // namespace

std::string blanks(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

temp_dir::temp_dir() : previous_(std::filesystem::current_path().string())
{
    if (const char* inherited = std::getenv(inherited_dir_variable)) {
        path_ = inherited;
    } else {
        path_ = make_unique_dir();
        owner_ = true;
        setenv(inherited_dir_variable, path_.c_str(), 1);
    }
    std::filesystem::current_path(path_);
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (!owner_)
        return;
    unsetenv(inherited_dir_variable);
    std::filesystem::remove_all(path_, ignored);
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

std::string list_folder()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names)
        joined += name + "\n";
    return joined;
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
