// A thin layer over the POSIX calls that the reader, the deck writer and the opening of the
// material list make. Each call
// retries EINTR and reports errno instead of -1, so callers never look at errno themselves.
//
// The fault-injecting test build (tests/failure) compiles this same layer with
// NJDECK_SIMULATE_IO_ERRORS defined and links a countdown that makes a chosen call fail;
// in njdeck itself nothing can make a call fail that the system did not fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace njdeck::sys {

struct io_result {
    std::size_t bytes;  // bytes moved when error is 0
    int error;          // errno, or 0
};

struct open_result {
    int fd;     // -1 on failure
    int error;  // errno, or 0
};

// What a directory entry or an open file is; unknown only for a folder's entry whose kind the
// file system does not tell (ask status_at then).
enum class file_kind : std::uint8_t { regular, directory, link, other, unknown };

struct file_status {
    file_kind kind = file_kind::other;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;   // 0: the file has been removed from its folder
    mode_t mode = 0;     // the permission bits
    uid_t owner = 0;
    gid_t group = 0;
    std::int64_t modified_ns = 0;  // the last change of its bytes, in ns since the epoch
    std::int64_t changed_ns = 0;   // the last change of its bytes or its entry (ctime)
    int error = 0;       // errno, or 0

    bool regular() const { return kind == file_kind::regular; }
};

// The descriptor that names the process's working folder in the calls relative to a folder.
inline constexpr int working_folder = -100;  // AT_FDCWD

io_result read(int fd, char* buffer, std::size_t size);
io_result write(int fd, const char* bytes, std::size_t size);
// Opens a file for reading only; a terminal it names does not become the controlling one.
// Blocks on a FIFO until it has a writer.
open_result open_for_reading(const char* path);
// Tells the kernel that the file's cached pages are not needed (posix_fadvise DONTNEED), so
// that the next read comes from the disk. Returns errno, or 0.
int drop_cached_pages(int fd);
// The machine's host name (gethostname), cut to size - 1 bytes and ended by a zero byte.
// Returns errno, or 0.
int host_name(char* name, std::size_t size);
// Takes an exclusive advisory lock (flock) on the open file, waiting while another holds
// one; closing the descriptor releases it. Returns errno, or 0.
int lock_exclusive(int fd);
// The same without waiting: EWOULDBLOCK when another holds the lock.
int try_lock_exclusive(int fd);
// Reads up to size bytes from the file's offset at, without moving its offset.
io_result read_at(int fd, char* buffer, std::size_t size, off_t at);
// The calls relative to an open folder (or working_folder); none follows a symbolic link at
// the name itself.
// Opens the name (openat) with O_NOFOLLOW and O_CLOEXEC added to flags; ELOOP for a link.
open_result open_at(int folder, const char* name, int flags, mode_t mode = 0666);
// Opens the folder's entry as a folder to resolve names in (O_PATH); ENOTDIR for anything
// else, a link included.
open_result open_folder_at(int folder, const char* name);
// A file without a name in the folder (O_TMPFILE), for reading and writing, with the
// permission bits given (less the umask); EOPNOTSUPP, EISDIR or EINVAL where the file
// system lacks them.
open_result create_unnamed_in(int folder, mode_t mode);
// The entry itself, a link not followed (fstatat with AT_SYMLINK_NOFOLLOW).
file_status status_at(int folder, const char* name);
// The target of the link (readlinkat), cut to size - 1 bytes and ended by a zero byte.
int link_target_at(int folder, const char* name, char* target, std::size_t size);
// Gives the open file fd (one made by create_unnamed_in) the name in the folder (linkat);
// EEXIST when the name is taken.
int name_file_at(int fd, int folder, const char* name);
// renameat within one folder: the entry `to` is replaced in one step and never followed.
int replace_name_at(int folder, const char* from, const char* to);
int remove_name_at(int folder, const char* name);
// Calls each(name, kind) for every entry of the folder but "." and "..", with the kind the
// folder's entry tells (file_kind::unknown where the file system tells none); returns errno,
// or 0.
int scan_folder(int folder, void (*each)(const char* name, file_kind kind, void* context),
                void* context);
// The names of the folder's entries but "." and "..", in the order the folder gives them,
// added to names; returns errno, or 0. After a failure names holds those read before it.
int folder_names(int folder, std::vector<std::string>& names);
// The names of the file's extended attributes (flistxattr), each ended by a zero byte;
// ERANGE when they take more than size bytes.
io_result list_attributes(int fd, char* names, std::size_t size);
io_result get_attribute(int fd, const char* name, char* value, std::size_t size);
int set_attribute(int fd, const char* name, const char* value, std::size_t size);
int remove_attribute(int fd, const char* name);
// The size of the attribute of the file the path names (getxattr); ENODATA when it has none.
io_result path_attribute_size(const char* path, const char* name);
// Random bits for names no other user can guess and keys no input can be made to collide
// under (getrandom; the clock and the process id stand in should it fail); never fails in the
// test build.
std::uint64_t random_seed();
// What a path leads to, links followed, opened for its status alone (O_PATH).
open_result open_path(const char* path);
// Adds the bits to the process's file mode creation mask (umask), so that nothing made from
// here on has them; returns the mask as it was. umask cannot fail.
mode_t restrict_creation_mask(mode_t bits);
int set_owner(int fd, uid_t owner, gid_t group);
int set_mode(int fd, mode_t mode);
// Waits until fd has input to read, or its end (poll). Returns errno, or 0.
int wait_readable(int fd);
file_status status(int fd);
int truncate(int fd, off_t length);
int close(int fd);
// Opens the file the path names (a link followed) for reading, without waiting for a FIFO's
// writer and without taking a terminal, so that what it is can be looked at first.
open_result open_to_look_at(const char* path);
// What the path names, a link followed (stat).
file_status status_of_path(const char* path);
// Lets the descriptor stay open in a program this process executes (clears FD_CLOEXEC).
int keep_across_exec(int fd);
// A symbolic link name in the folder that holds target (symlinkat).
int make_link_at(const char* target, int folder, const char* name);

// The calls on the paths a user names (tape folders and files, NJOY, the deck a job is
// given), where a link is meant to be followed.
// The file the name leads to, links followed (fstatat without AT_SYMLINK_NOFOLLOW).
file_status status_following_at(int folder, const char* name);
// Opens the name with the flags given and O_CLOEXEC; a link at the name is followed.
open_result open_following_at(int folder, const char* name, int flags);
// The effective user of this process (geteuid), which cannot fail.
uid_t effective_user();
// Whether this user may run the file (access with X_OK): errno, or 0.
int may_execute(const char* path);
// The working folder's absolute path (getcwd) into path: errno, or 0. ERANGE for a path of
// PATH_MAX bytes or more; path is left alone on a failure.
int current_folder(std::string& path);

// The calls on the folders of a --njoy run, relative to an open folder; none follows a link
// at the name itself.
// A new folder (mkdirat) with the permission bits given, less the umask; EEXIST when the
// name is taken.
int make_folder_at(int folder, const char* name, mode_t mode);
// Removes the empty folder (unlinkat with AT_REMOVEDIR).
int remove_folder_at(int folder, const char* name);
// renameat from one open folder into another on the same file system: the entry `to` is
// replaced in one step and never followed.
int move_name_at(int from_folder, const char* from, int to_folder, const char* to);

// Whether fd is a terminal (isatty); false when the call fails.
bool terminal(int fd);
// Whether no file is open under fd (fstat fails with EBADF); a question every process asks
// of its standard streams at its start, so the test build never fails it.
bool descriptor_closed(int fd);
// Opens /dev/null for writing at the lowest free descriptor, to stand in for a closed
// standard stream: unlike every other open of this layer it stays open across exec, so that
// the programs run from here get it too.
open_result open_null_for_writing();
// A descriptor to wait for, and whether it has input to read, or its end, after the wait.
struct watched_fd {
    int fd = -1;
    bool ready = false;
};
// Waits (poll) until one of the descriptors has input or its end, or wait_ms have passed
// (wait_ms < 0: no bound). A bounded wait that a signal cuts short returns 0 with none ready;
// an unbounded one goes on waiting. Returns errno, or 0.
int wait_readable_any(std::span<watched_fd> fds, int wait_ms);

// The calls of this layer, as the fault-injecting test build counts them. A new call adds
// its name here and asks simulated_error before it does its work.
enum class call : std::uint8_t {
    read, write, open, fstat, ftruncate, close, flock, poll,
    pread, readlink, fchown, fchmod, rename, unlink,
    fstatat, linkat, flistxattr, fgetxattr, fsetxattr, fremovexattr, readdir, getxattr,
    stat, fcntl, symlink,
    mkdir, rmdir, access, getcwd, isatty, fadvise, gethostname,
    // The processes' calls (recio/sys_process.h).
    pipe, fork, execve, waitpid, kill, prctl, setpgid, sigwait, sched_getaffinity
};

// A descriptor closed (through close above) when the object goes; -1 holds none.
class owned_fd {
public:
    explicit owned_fd(int fd = -1) : fd_(fd) {}
    ~owned_fd()
    {
        if (fd_ >= 0)
            static_cast<void>(close(fd_));
    }
    owned_fd(owned_fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    owned_fd& operator=(owned_fd&&) = delete;
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The call's name as diagnostics and the test build's settings give it: "read", "fork".
std::string_view call_name(call kind);

#if defined(NJDECK_SIMULATE_IO_ERRORS)
// Defined by the test build's countdown. The error number the call is to report instead of
// its own outcome, or 0 to leave it alone.
int simulated_error(call kind);
// How many of size bytes a write is to store: all of them, or fewer for a short write.
std::size_t simulated_write_size(std::size_t size);
// Called by lock_exclusive just before it locks: may play another writer that got to the
// file first and wrote into it.
void simulate_other_writer(int fd);
#endif

}  // namespace njdeck::sys
