// The sweep of the strays that killed runs left: files of their own named for a deck
// (".NAME.RANDOM.njdeck-tmp"), each removed unless a run holds its deck's lock, once per run
// and folder.
#pragma once

#include "recio/deck_state.h"
#include "recio/sys.h"

namespace njdeck::deck_file {

// Sweeps the folder's strays the first time the run meets the folder (the run's first
// most_swept_folders folders; folders met after them are not swept). Failures to look at a
// stray or to remove it leave it where it is.
void sweep_strays(int folder, run_state& run);

// The same, asked of every deck: a working folder already swept costs no call.
inline void sweep_strays_once(int folder, run_state& run)
{
    if (folder != sys::working_folder || !run.working_folder_swept)
        sweep_strays(folder, run);
}

}  // namespace njdeck::deck_file
