// Folders and files of a --njoy run, which live in a folder other users may write: every
// folder is opened without following a link, and each one below the run's folder must belong
// to this user (folder::open, for the run's folder itself, checks no owner); every file is made
// exclusively under a name of its own and given its final name by rename, so that a name
// another user made or swapped is never followed and a reader never sees a part-written file.
#pragma once

#include "recio/sys.h"

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace njdeck {

// A failed platform call, with the call's name, the path it was about and its errno.
class io_failure : public std::runtime_error {
public:
    io_failure(std::string_view call, std::string_view path, int error);
    const std::string& call() const { return call_; }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string call_;
    std::string path_;
    int error_;
};

// An open folder (O_DIRECTORY | O_NOFOLLOW), closed with the object.
class folder {
public:
    // The folder at path, which must be absolute or relative to the current folder.
    static folder open(const std::string& path);
    // Its folder name (no /), made with the mode (less the umask) when missing; an existing
    // one must be a folder of this user's, not a link.
    folder sub(std::string_view name, unsigned mode = 0755) const;
    // A new, empty folder name: one left from an earlier run is removed first.
    folder fresh_sub(std::string_view name, unsigned mode = 0700) const;
    // Takes group and other write away (chmod go-w) when the folder has them; true then.
    bool narrow() const;

    folder(folder&&) noexcept = default;
    folder& operator=(folder&&) = delete;
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    ~folder() = default;

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    std::string path_of(std::string_view name) const;

    // The whole text into name: written under a name of its own with a random part, then
    // renamed.
    void write_whole(std::string_view name, std::string_view text) const;
    // The bytes of name, at most most_bytes of them; an empty text when it is missing.
    std::string read_text(std::string_view name, std::size_t most_bytes) const;
    // Gives name the name to in the folder into (one step, on one file system).
    void move(std::string_view name, const folder& into, std::string_view to) const;
    // 0 when name is free or a regular file of this user's, which a move may replace; else
    // the errno that says why not: EISDIR for a folder, EPERM for another user's file, EEXIST
    // for anything else there (a link, a FIFO, a device, a socket). No link is followed.
    int replace_refusal(std::string_view name) const;
    // Removes the name when it is there.
    void remove(std::string_view name) const;
    void remove_tree(std::string_view name) const;
    // A file for writing, new and of its own (O_EXCL, no link followed), mode 0644 less the
    // umask.
    int create(std::string_view name) const;

private:
    folder(sys::owned_fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    sys::owned_fd fd_;
    std::string path_;
};

// The modification time of a file (a link followed), or nothing when it is missing.
struct file_time {
    bool exists = false;
    std::int64_t ns = 0;  // since the epoch
    std::uint64_t bytes = 0;
    int error = 0;        // the errno of a status query that failed (ENOENT: no such file)
};
file_time time_of(const std::string& path);
file_time time_at(int folder_fd, std::string_view name);

}  // namespace njdeck
