// The places a --njoy run trusts. Its folder must be the user's alone: build.ninja, ninja's
// .ninja_log and .ninja_deps, slurm/, lib/, log/ and work/ live there, and anyone who could
// write the folder could swap one of them between njdeck's write and ninja's or sbatch's read.
// The folders above it, the tapes and the programs it runs are only warned about when others
// can write them, as a refusal there would stop the ordinary cluster set-up (a group's
// project space). One run at a time holds the folder's lock, and one job at a time a key's.
#pragma once

#include "runner/safe_folder.h"

#include <string>
#include <string_view>

namespace njdeck {

// What is wrong with the folder as a --njoy run's folder (another user's, or one that its
// group or others can write): the diagnostic's reason; empty when nothing is.
std::string run_folder_fault(const std::string& folder);

// Ends the process with diagnostic 95 when the folder cannot hold a --njoy run, for the
// per-deck job's and the summary's own look at it.
void refuse_unsafe_run_folder(const std::string& folder);

// Before any deck is written: refuses (95) a run folder that is not the user's alone, and a
// run folder, NJOY or njdeck path that build.ninja cannot hold; warns (96) of a folder above
// the run's folder, and of NJOY or njdeck or a folder above them, that others can write.
void check_run_places(const std::string& folder, const std::string& njoy,
                      const std::string& program);

// Warns (96) of a --tapes folder, or a tape a block uses, that others can write; the caller
// asks once for each.
void warn_of_open_tape_folder(const std::string& path);
void warn_of_open_tape(const std::string& path);

// Nothing made from here on is writable by group or others, whatever the umask: the run's
// folders, its files and NJOY's outputs.
void make_nothing_wide();

// The run's folder name in here (lib/, log/, work/, slurm/), made with the mode when missing;
// one that its group or others could write is narrowed with warning 97, whose text ends with
// after, and narrowed is set then.
folder run_sub(const folder& here, std::string_view name, unsigned mode, std::string_view after,
               bool& narrowed);

// The run's lock: an exclusive flock on .njdeck.lock (mode 0600, opened read-write, so that
// it works on NFS) in the run's folder, held until the process ends, with the holder's
// process id in it. A second run ends at once with diagnostic 98 naming that process; where
// the file system cannot lock, the run goes on after warning 99. A failed call on the lock
// file throws io_failure.
void take_run_lock(const std::string& folder);

// A job's lock of its key (work/.KEY.lock), held until the process ends: false when another
// process holds it. Where the file system cannot lock, the job goes on as if it held it; a
// failed call on the lock file throws io_failure.
bool take_key_lock(int work_folder_fd, std::string_view key);

}  // namespace njdeck
