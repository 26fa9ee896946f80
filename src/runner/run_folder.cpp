// The places a --njoy run trusts.
#include "runner/run_folder.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "report/diagnostics.h"
#include "runner/safe_folder.h"
#include "runner/shell_words.h"
#include "text/text_lines.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <vector>

namespace njdeck {
namespace {

constexpr mode_t group_or_other_write = 022;
constexpr mode_t sticky = 01000;
constexpr std::string_view lock_name = ".njdeck.lock";

// What the path leads to (links followed); nothing when it cannot be looked at.
std::optional<sys::file_status> status_of_path(const std::string& path)
{
    const sys::open_result opened = sys::open_path(path.c_str());
    if (opened.error != 0)
        return std::nullopt;
    const sys::owned_fd file(opened.fd);
    const sys::file_status st = sys::status(file.get());
    if (st.error != 0)
        return std::nullopt;
    return st;
}

bool trusted_owner(const sys::file_status& st) { return st.owner == sys::effective_user() || st.owner == 0; }

// Whether a user other than the run's and root can change the entry; a sticky folder keeps
// others from renaming what is not theirs, where sticky_protects says that is enough.
bool others_can_write(const sys::file_status& st, bool sticky_protects)
{
    if (!trusted_owner(st))
        return true;
    if ((st.mode & group_or_other_write) == 0)
        return false;
    return !(sticky_protects && st.kind == sys::file_kind::directory && (st.mode & sticky) != 0);
}

// The folders that hold the path, from / down to the one it is in.
std::vector<std::string> folders_above(const std::string& path)
{
    std::vector<std::string> folders;
    for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1))
        folders.push_back(slash == 0 ? "/" : path.substr(0, slash));
    return folders;
}

void warn_open(std::string_view what, const std::string& path, std::string_view risk,
               std::string_view fix)
{
    report_unlocated_warning(diag::others_can_write,
                       {{"{what}", what}, {"{path}", path, true}, {"{risk}", risk}, {"{fix}", fix}});
}

// Warns of the first folder above the path that others can write and is not sticky.
void warn_of_open_folder_above(const std::string& path, std::string_view what,
                               std::string_view risk)
{
    for (const std::string& above : folders_above(path)) {
        const std::optional<sys::file_status> st = status_of_path(above);
        if (st && others_can_write(*st, true)) {
            warn_open(what, above, risk,
                      "chmod go-w or chmod +t it, or use a place that no one else can change");
            return;
        }
    }
}

[[noreturn]] void refuse(std::string_view what, const std::string& path, std::string_view why,
                         std::string_view fix)
{
    raise_unlocated(diag::njoy_refused,
                    {{"{what}", what}, {"{path}", path, true}, {"{why}", why}, {"{fix}", fix}});
}

void refuse_unplannable(std::string_view what, const std::string& path, std::string_view fix)
{
    if (!plan_can_hold(path))
        refuse(what, path, "its path holds a | or a line end, which build.ninja cannot hold", fix);
}

void check_program(std::string_view what, std::string_view above, const std::string& path)
{
    constexpr std::string_view risk = "have their own commands run as you";
    if (const std::optional<sys::file_status> st = status_of_path(path);
        st && others_can_write(*st, false)) {
        warn_open(what, path, risk, "chmod go-w it, or run one that no one else can change");
        return;
    }
    warn_of_open_folder_above(path, above, risk);
}

void warn_of_open_tape_place(const std::string& path, std::string_view what, std::string_view risk)
{
    const std::optional<sys::file_status> st = status_of_path(path);
    if (st && others_can_write(*st, false))
        warn_open(what, path, risk, "chmod go-w it, or copy the tapes to a folder of your own");
}

std::string holder_of(int fd)
{
    char text[32];
    const sys::io_result got = sys::read(fd, text, sizeof text);
    const std::string_view pid = first_line({text, got.error == 0 ? got.bytes : 0});
    return pid.empty() ? std::string("unknown") : std::string(pid);
}

void write_holder(int fd, const std::string& path)
{
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text - 1, sys::own_process_id());
    *end = '\n';
    const auto size = static_cast<std::size_t>(end + 1 - text);
    if (const int failed = sys::truncate(fd, 0); failed != 0)
        throw io_failure("ftruncate", path, failed);
    const sys::io_result wrote = sys::write(fd, text, size);
    if (wrote.error != 0 || wrote.bytes != size)
        throw io_failure("write", path, wrote.error != 0 ? wrote.error : EIO);
}

bool cannot_lock(int error) { return error == ENOLCK || error == ENOSYS || error == EOPNOTSUPP; }

// The lock file, this user's own regular file of mode 0600.
int open_lock_file(int folder_fd, const char* name, const std::string& path)
{
    const sys::open_result opened = sys::open_at(folder_fd, name, O_RDWR | O_CREAT, 0600);
    if (opened.error != 0)
        throw io_failure("open", path, opened.error);
    const sys::file_status st = sys::status(opened.fd);
    if (st.error != 0)
        throw io_failure("fstat", path, st.error);
    if (!st.regular() || st.owner != sys::effective_user())
        throw io_failure("open", path, EPERM);
    if (st.mode != 0600)
        if (const int error = sys::set_mode(opened.fd, 0600); error != 0)
            throw io_failure("fchmod", path, error);
    return opened.fd;
}

}  // namespace

std::string run_folder_fault(const std::string& folder)
{
    const std::optional<sys::file_status> st = status_of_path(folder);
    if (!st)
        return {};
    if (!trusted_owner(*st))
        return "it belongs to another user";
    if ((st->mode & group_or_other_write) != 0)
        return "its group or other users can write it";
    return {};
}

void refuse_unsafe_run_folder(const std::string& folder)
{
    if (const std::string fault = run_folder_fault(folder); !fault.empty())
        refuse("the folder", folder, fault,
               "chmod go-w " + folder + " if it is yours, or run in a folder of your own");
}

void check_run_places(const std::string& folder, const std::string& njoy,
                      const std::string& program)
{
    refuse_unplannable("the folder", folder, "run in a folder whose path holds neither");
    refuse_unsafe_run_folder(folder);
    refuse_unplannable("NJOY", njoy, "give NJOY a path that holds neither");
    refuse_unplannable("njdeck", program, "run an njdeck whose path holds neither");
    warn_of_open_folder_above(folder, "folder above the run's folder",
                              "move the run's folder and put one of their own in its place");
    check_program("NJOY program", "folder above NJOY", njoy);
    check_program("njdeck program", "folder above njdeck", program);
}

void warn_of_open_tape_folder(const std::string& path)
{
    warn_of_open_tape_place(path, "--tapes folder", "put tapes of their own among yours");
}

void warn_of_open_tape(const std::string& path)
{
    warn_of_open_tape_place(path, "tape", "change what NJOY reads");
}

void make_nothing_wide() { static_cast<void>(sys::restrict_creation_mask(group_or_other_write)); }

folder run_sub(const folder& here, std::string_view name, unsigned mode, std::string_view after,
               bool& narrowed)
{
    folder sub = here.sub(name, mode);
    if (sub.narrow()) {
        report_unlocated_warning(diag::narrowed, {{"{path}", sub.path(), true}, {"{after}", after}});
        narrowed = true;
    }
    return sub;
}

void take_run_lock(const std::string& folder)
{
    const std::string path = folder + "/" + std::string(lock_name);
    const std::string name(lock_name);
    const int fd = open_lock_file(sys::working_folder, path.c_str(), path);
    const int error = sys::try_lock_exclusive(fd);
    if (error == EWOULDBLOCK)
        raise_unlocated(diag::run_running, {{"{pid}", holder_of(fd)}, {"{folder}", folder, true}});
    if (cannot_lock(error)) {
        report_unlocated_warning(diag::no_lock,
                           {{"{folder}", folder, true}, {"{file}", name}, {"{why}", std::strerror(error)}});
        return;
    }
    if (error != 0)
        throw io_failure("flock", path, error);
    write_holder(fd, path);
}

bool take_key_lock(int work_folder_fd, std::string_view key)
{
    std::string name(1, '.');
    name.append(key);
    name.append(".lock");
    const int fd = open_lock_file(work_folder_fd, name.c_str(), name);
    const int error = sys::try_lock_exclusive(fd);
    if (error == EWOULDBLOCK)
        return false;
    if (error != 0 && !cannot_lock(error))
        throw io_failure("flock", name, error);
    return true;
}

}  // namespace njdeck
