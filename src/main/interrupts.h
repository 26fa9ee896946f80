// Signals from outside the run: the stop signals SIGINT, SIGTERM and SIGHUP, which end the run
// only between decks (report/stop_signals.h), and SIGPIPE and SIGXFSZ, which are ignored so
// that a broken standard error or a file size limit shows as a failed write instead of a
// silent death; and SIGCHLD, which tells njdeck that a child has ended.
#pragma once

namespace njdeck {

// Ignores SIGPIPE and SIGXFSZ and installs the stop handler for SIGINT, SIGTERM and SIGHUP,
// except for a stop signal that the process was started with ignored (nohup, a background
// job), which stays ignored. Call once at start-up.
void install_stop_handlers();

// Gives SIGCHLD its default action, should the process have been started with it ignored (a
// parent may hand that on): the kernel would then reap njdeck's children (ninja, the job's
// NJOY, Slurm's commands) itself and tell of no end, and njdeck and ninja would wait for one
// in vain. Call once at start-up, before any child is started.
void take_child_ends();

}  // namespace njdeck
