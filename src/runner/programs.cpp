// Finding the programs a --njoy run needs, and njdeck itself.
#include "runner/programs.h"

#include "recio/sys.h"
#include "runner/safe_folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace njdeck {
namespace {

bool is_executable_file(const std::string& path)
{
    return time_of(path).exists && sys::may_execute(path.c_str()) == 0;
}

// The NJOY setting when it is set and not empty; nullptr otherwise.
const char* njoy_setting()
{
    const char* given = std::getenv("NJOY");
    return given != nullptr && *given != '\0' ? given : nullptr;
}

}  // namespace

std::string current_folder()
{
    std::string path;
    if (const int error = sys::current_folder(path); error != 0)
        throw io_failure("getcwd", ".", error);
    return path;
}

std::optional<std::string> find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        const std::string path = name.front() == '/' ? name : current_folder() + "/" + name;
        return is_executable_file(path) ? std::optional(path) : std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            const std::string path = std::string(folder) + "/" + name;
            if (is_executable_file(path))
                return path;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string njoy_name()
{
    const char* given = njoy_setting();
    return given != nullptr ? given : "njoy";
}

std::optional<std::string_view> why_njoy_is_no_program()
{
    const char* given = njoy_setting();
    if (given == nullptr)
        return std::nullopt;
    const std::string name = given;
    if (name.find('/') == std::string::npos)
        return "is no program on the PATH";
    const sys::file_status found = sys::status_of_path(name.c_str());
    if (found.error != 0)
        return "names no file";
    return found.kind == sys::file_kind::directory ? "is a folder" : "is not executable";
}

std::string own_program()
{
    char path[PATH_MAX];
    const int error = sys::link_target_at(sys::working_folder, "/proc/self/exe", path, sizeof path);
    if (error != 0 || path[0] == '\0')
        throw io_failure("readlink", "/proc/self/exe", error != 0 ? error : ENOENT);
    return path;
}

}  // namespace njdeck
