// What NJOY is, for telling whether outputs were made by the NJOY a run has now: the program
// file the run is given (an executable, or a wrapper script) and every shared object that the
// running NJOY maps, with the wrapper's children, outside the system's own folders. NJOY2016
// keeps its code in libnjoy.so beside a small executable, so a rebuild that changes only the
// library changes the identity too.
//
// The objects are read from /proc/PID/maps while NJOY runs: often at first, then once a
// second. An object mapped only by a run too short for the first look is missed; the
// program file is never missed.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace njdeck {

class hash_cache;

// One file of NJOY's identity and its SHA-256 (empty when it could not be read).
struct njoy_object {
    std::string path;
    std::string sha256;

    bool operator==(const njoy_object&) const = default;
};

// The program file first, then the mapped objects in the order of their paths.
struct njoy_identity {
    std::vector<njoy_object> objects;

    // The SHA-256 of the lines "SHA-256  PATH" of every object, in their order: one value
    // that changes when any object or its path does.
    std::string digest() const;
};

// Whether a path lies in the system's folders of programs and libraries (/usr/lib, /lib64,
// /usr/bin, ...), which a package manager keeps and which are not NJOY's own.
bool in_system_folder(std::string_view path);

// The files mapped in the text of a /proc/PID/maps, outside the system's folders, each once:
// a line's path from column 6 on, when it is absolute. A file replaced since it was mapped
// is named with " (deleted)" after it, which is left out.
std::vector<std::string> mapped_files(std::string_view maps);

// Watches one running NJOY and the processes it starts.
class njoy_watch {
public:
    explicit njoy_watch(pid_t pid) : pid_(pid) {}
    // Adds what NJOY and its descendants map now. A process that is still njdeck (forked and
    // not yet NJOY) is passed over; one that has ended adds nothing.
    void look();
    const std::set<std::string>& mapped() const { return mapped_; }

private:
    void look_at(pid_t pid, int depth);
    pid_t pid_;
    std::set<std::string> mapped_;
};

// The identity of the program and the objects seen, with their digests.
njoy_identity njoy_identity_of(const std::string& program, const std::set<std::string>& mapped,
                          hash_cache& cache);

// The identity recorded for an earlier run, with each object's digest as it is now.
njoy_identity identity_now(const njoy_identity& recorded, hash_cache& cache);

}  // namespace njdeck
