// The files a per-deck job puts into lib/ for a material, all of them or none: NJOY's five
// output tapes, each under the key and the suffix it gets there (tape27 as lib/KEY.ace, ...),
// and the material's manifest, lib/KEY.manifest (manifest.h), which lists them; and whether
// lib/ holds them as the manifest lists them. The plan names them as the job's outputs, the
// job moves them in, and the content check and the summary read them.
#pragma once

#include "runner/safe_folder.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

// An NJOY output tape and the suffix it gets in lib/.
struct output_tape {
    std::string_view tape;    // tape27
    std::string_view suffix;  // .ace
};

// The ACE file and its directory line, which the summary joins into lib/xsdir.
inline constexpr output_tape ace_output = {"tape27", ".ace"};
inline constexpr output_tape xsdir_output = {"tape28", ".xsdir"};

// The five output tapes, in the order of the modules that write them.
std::span<const output_tape> output_tapes();

// The output's name in lib/: KEY.ace.
std::string lib_name(std::string_view key, const output_tape& output);

// One of the files a job moves into lib/: its name in the work folder once NJOY is done and
// the job has written what it adds, and its name in lib/.
struct lib_file {
    std::string work_name;  // tape27; KEY.xsdir, tape28 with its placeholder filled in
    std::string lib_name;   // KEY.ace
};

// The output's file.
lib_file output_file(std::string_view key, const output_tape& output);
// The key's six files in lib/: the five outputs, in their order, then the manifest.
std::vector<lib_file> lib_files(std::string_view key);

// Whether lib/ holds each file that lib/KEY.manifest lists, with the size it lists, and the
// manifest lists the five outputs. Only the entries are looked at, not the bytes.
bool lib_holds_manifest(const folder& lib, std::string_view key);

}  // namespace njdeck
