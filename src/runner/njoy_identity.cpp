// NJOY's identity: its program file and the objects the running NJOY maps.
#include "runner/njoy_identity.h"

#include "recio/sys.h"
#include "runner/content_hash.h"
#include "text/text_lines.h"

#include <algorithm>
#include <charconv>

namespace njdeck {
namespace {

constexpr std::size_t most_proc_bytes = std::size_t{4} << 20;
// A wrapper that runs a wrapper that runs NJOY is deep enough.
constexpr int deepest_child = 8;
constexpr std::string_view deleted_mark = " (deleted)";

constexpr std::string_view system_folders[] = {
    "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/usr/bin/", "/usr/sbin/",
    "/usr/lib/", "/usr/lib32/", "/usr/lib64/", "/usr/libx32/", "/usr/libexec/"};

// The text of a file of /proc, at most most_proc_bytes of it; empty when it cannot be read.
std::string proc_text(const std::string& path)
{
    const sys::open_result opened = sys::open_for_reading(path.c_str());
    if (opened.fd < 0)
        return {};
    const sys::owned_fd file(opened.fd);
    std::string text;
    char buffer[8192];
    while (text.size() < most_proc_bytes) {
        const sys::io_result got = sys::read(file.get(), buffer, sizeof buffer);
        if (got.error != 0 || got.bytes == 0)
            break;
        text.append(buffer, got.bytes);
    }
    return text;
}

// The device and inode of the program a process runs; zeros when it cannot be told.
std::pair<dev_t, ino_t> program_of(const std::string& proc_folder)
{
    const std::string exe = proc_folder + "/exe";
    const sys::open_result opened = sys::open_for_reading(exe.c_str());
    if (opened.fd < 0)
        return {};
    const sys::owned_fd file(opened.fd);
    const sys::file_status st = sys::status(file.get());
    return st.error == 0 ? std::pair{st.device, st.inode} : std::pair<dev_t, ino_t>{};
}

std::string proc_folder_of(pid_t pid) { return "/proc/" + std::to_string(pid); }

std::vector<pid_t> children_of(pid_t pid)
{
    const std::string folder = proc_folder_of(pid);
    const std::string text = proc_text(folder + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    std::string_view rest = text;
    while (!rest.empty()) {
        pid_t child = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), child);
        if (error != std::errc())
            break;
        children.push_back(child);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    }
    return children;
}

// The path of a maps line: its sixth field and all after it.
std::string_view mapped_path(std::string_view line)
{
    for (int field = 0; field < 5; ++field) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos)
            return {};
        line.remove_prefix(blank);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    }
    if (line.ends_with(deleted_mark))
        line.remove_suffix(deleted_mark.size());
    return line;
}

}  // namespace

bool in_system_folder(std::string_view path)
{
    return std::ranges::any_of(system_folders,
                               [path](std::string_view folder) { return path.starts_with(folder); });
}

std::vector<std::string> mapped_files(std::string_view maps)
{
    std::vector<std::string> files;
    each_line(maps, [&](std::string_view line) {
        const std::string_view path = mapped_path(line);
        if (path.starts_with('/') && !in_system_folder(path) &&
            std::find(files.begin(), files.end(), path) == files.end())
            files.emplace_back(path);
        return true;
    });
    return files;
}

void njoy_watch::look() { look_at(pid_, 0); }

void njoy_watch::look_at(pid_t pid, int depth)
{
    const std::string folder = proc_folder_of(pid);
    // Until it has exec'd NJOY the child maps njdeck and njdeck's libraries.
    if (program_of(folder) == program_of("/proc/self"))
        return;
    for (std::string& file : mapped_files(proc_text(folder + "/maps")))
        mapped_.insert(std::move(file));
    if (depth < deepest_child)
        for (const pid_t child : children_of(pid))
            look_at(child, depth + 1);
}

std::string njoy_identity::digest() const
{
    std::string lines;
    for (const njoy_object& object : objects)
        lines += object.sha256 + "  " + object.path + "\n";
    return digest_of_text(lines);
}

njoy_identity njoy_identity_of(const std::string& program, const std::set<std::string>& mapped,
                          hash_cache& cache)
{
    njoy_identity identity;
    identity.objects.push_back({program, cache.digest_of(program)});
    for (const std::string& path : mapped)
        if (path != program)
            identity.objects.push_back({path, cache.digest_of(path)});
    return identity;
}

njoy_identity identity_now(const njoy_identity& recorded, hash_cache& cache)
{
    njoy_identity now;
    for (const njoy_object& object : recorded.objects)
        now.objects.push_back({object.path, cache.digest_of(object.path)});
    return now;
}

}  // namespace njdeck
