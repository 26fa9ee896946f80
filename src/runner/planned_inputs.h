// What the plan knew of the files an NJOY run reads, so that the per-deck job feeds NJOY
// those files and no others: the deck's SHA-256 (of the bytes the deck writer wrote) and the
// identity of the deck and of both tapes, each as the plan found it.
#pragma once

#include "recio/sys.h"
#include "text/sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace njdeck {

// A file as one status query saw it: any rename over its name, rewrite or touch gives
// another identity (times to the nanosecond).
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // mtime, in ns since the epoch
    std::int64_t changed_ns = 0;   // ctime, in ns since the epoch

    bool operator==(const file_identity&) const = default;
};

file_identity identity_of(const sys::file_status& status);

// "DEVICE:INODE:SIZE:MTIME:CTIME", each in decimal; parse_identity takes back exactly that
// form, and nothing else.
std::string identity_text(const file_identity& identity);
std::optional<file_identity> parse_identity(std::string_view text);

// A digest as its 64 lower-case hexadecimal digits, and back (either case).
std::string digest_text(const sha256_digest& digest);
std::optional<sha256_digest> parse_digest(std::string_view text);

// The plan's record of one NJOY run's inputs.
struct planned_inputs {
    sha256_digest deck_sha256{};
    file_identity deck;
    file_identity neutron;  // tape20
    file_identity photo;    // tape40

    bool operator==(const planned_inputs&) const = default;
};

}  // namespace njdeck
