// The record of what made a material's files in lib/: lib/KEY.manifest, which the per-deck
// job writes and moves into lib/ with the five outputs, and the files the summary joins from
// those of the current materials: lib/manifest.tsv and lib/SHA256SUMS.
//
// KEY.manifest holds one field a line, its name first and its values after it, each after a
// TAB; a path is always the line's last value (a TAB or line end in it becomes a blank):
//   key             KEY
//   label           LABEL
//   mat             the neutron MAT
//   deck            SHA-256  PATH
//   tape            UNIT  SHA-256  MAT  ZA  LISO  NSUB  NLIB  NVER  LREL  NMOD  PATH
//                   (unit 20 the neutron tape, 40 the photo-atomic one; the head's fields
//                   are "-" where the tape holds no head of the material)
//   njoy            IDENTITY  PATH         (IDENTITY: the SHA-256 of the njoy_object lines)
//   njoy_object     SHA-256  PATH          (the program file, then each object NJOY mapped)
//   njoy_version    NJOY's version line, "njoy 2016.78  03Feb25"; "-" when it wrote none
//   njdeck_version  VERSION
//   host            the host the job ran on
//   started, ended  the job's start and end, UTC, as 2027-01-03T08:12:01Z
//   output          SHA-256  BYTES  NAME   (one a file: KEY.ace, .xsdir, .gendf,
//                                           .photon.gendf, .matxs; NAME relative to lib/)
// lib/manifest.tsv is each current material's manifest with the key put before every line.
#pragma once

#include "runner/njoy_identity.h"
#include "runner/safe_folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

struct tape_head_fields {
    int mat = 0;
    int za = 0;
    int liso = 0;
    int nsub = 0;
    int nlib = 0;
    int nver = 0;
    int lrel = 0;
    int nmod = 0;
};

struct manifest_tape {
    int unit = 0;
    std::string path;
    std::string sha256;
    std::optional<tape_head_fields> head;
};

struct manifest_output {
    std::string name;  // relative to lib/
    std::uint64_t bytes = 0;
    std::string sha256;

    bool operator==(const manifest_output&) const = default;
};

struct material_manifest {
    std::string key;
    std::string label;
    int mat = 0;
    std::string deck;
    std::string deck_sha256;
    std::vector<manifest_tape> tapes;
    njoy_identity njoy;
    std::string njoy_version;
    std::string host;
    double started = 0;  // seconds since the epoch
    double ended = 0;
    std::vector<manifest_output> outputs;
};

inline constexpr std::string_view manifest_suffix = ".manifest";
inline constexpr std::string_view joined_manifest_name = "manifest.tsv";
inline constexpr std::string_view sums_name = "SHA256SUMS";

std::string manifest_text(const material_manifest& manifest);

// The text of lib/KEY.manifest (at most 1 MiB of it); empty when there is none. An I/O
// failure throws io_failure.
std::string manifest_in(const folder& lib, std::string_view key);

// The output lines of a manifest's text; nothing when a line is not of their form.
std::optional<std::vector<manifest_output>> manifest_outputs(std::string_view text);

// The manifest's lines with the key and a TAB before each, for lib/manifest.tsv.
std::string keyed_lines(std::string_view key, std::string_view text);

// A line of SHA256SUMS for the file name (relative to lib/), as sha256sum writes it: a name
// with a backslash or a line end has them escaped and the line begins with a backslash.
std::string sums_line(std::string_view sha256, std::string_view name);

// NJOY's version line in its terminal output, " njoy 2016.78  03Feb25" followed by the date
// and time of the run, without the blanks around it and without the date and time:
// "njoy 2016.78  03Feb25"; empty when there is none.
std::string njoy_version_of(std::string_view terminal);

// A tape's record: its path and digest, and the MF1/MT451 head read from its open file as the
// tape index reads a tape: for the neutron tape (unit 20) the head of the MAT given, for the
// photo-atomic one its first photo-atomic material.
manifest_tape tape_record(int unit, const std::string& path, int fd, const std::string& sha256, int mat);
// The record of the file name_there in the folder, under the name it gets in lib/. An I/O
// failure throws io_failure.
manifest_output output_record(const folder& in, std::string_view name_there, std::string name_in_lib);
// The host's name; empty when it cannot be told.
std::string host_text();

// A time in seconds since the epoch as UTC, 2027-01-03T08:12:01Z.
std::string utc_text(double seconds);

// njdeck's version, as --version gives it.
std::string_view njdeck_version();

}  // namespace njdeck
