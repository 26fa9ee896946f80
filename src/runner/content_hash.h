// The SHA-256 of the files a --njoy run depends on (decks, tapes, NJOY and its libraries),
// and the cache that spares reading an unchanged file again: log/hashes.tsv, one line a file,
//   device  inode  size  modification time  change time  SHA-256
// TAB-separated, the times in nanoseconds since the epoch. A file whose five values are all
// in the cache is not read. Only njdeck itself writes the cache, before it starts the jobs; a
// per-deck job reads it and hashes what it does not find, keeping that to itself.
//
// Known limit: a file rewritten with the same size within one tick of the file system's
// clock keeps both its times. So that such a file is never taken from the cache, a digest
// is not kept when the file changed less than racy_seconds before it was read.
#pragma once

#include "runner/planned_inputs.h"
#include "runner/safe_folder.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

inline constexpr std::string_view hash_cache_name = "hashes.tsv";
inline constexpr double racy_seconds = 2.0;

class hash_cache {
public:
    // The cache in the folder; an empty one when the file is missing. Lines that are not of
    // the cache's form are passed over.
    static hash_cache load(const folder& log);

    // The SHA-256 of the regular file the path names (a link followed), as 64 lower-case
    // hexadecimal digits; an empty text when it is missing, not a regular file, or cannot be
    // opened or read.
    std::string digest_of(const std::string& path);
    // The same for an open file, from its start; its offset is left alone.
    std::string digest_of_open(int fd);

    // Writes the digests this run looked up or made (and no others, so that the cache holds
    // only what a run uses), leaving out the racy ones. An I/O failure throws io_failure.
    void save(const folder& log) const;

    // The cache's text, and the number of files it holds.
    std::string text() const;
    std::size_t size() const { return known_.size(); }

private:
    struct entry {
        std::string digest;
        bool used = false;
        bool racy = false;
    };
    struct identity_order {
        bool operator()(const file_identity& a, const file_identity& b) const;
    };
    std::map<file_identity, entry, identity_order> known_;
};

// The SHA-256 of an open file from its start, read through without the cache; its offset is
// left alone. An empty text when a read fails.
std::string digest_of_file(int fd);

// The SHA-256 of a text, as 64 lower-case hexadecimal digits.
std::string digest_of_text(std::string_view text);

}  // namespace njdeck
