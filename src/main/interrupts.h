// Signals from outside the run: the stop signals SIGINT, SIGTERM and SIGHUP, which end the run
// only between decks (report/stop_signals.h), and SIGPIPE and SIGXFSZ, which are ignored so
// that a broken standard error or a file size limit shows as a failed write instead of a
// silent death.
#pragma once

namespace njdeck {

// Ignores SIGPIPE and SIGXFSZ and installs the stop handler for SIGINT, SIGTERM and SIGHUP,
// except for a stop signal that the process was started with ignored (nohup, a background
// job), which stays ignored. Call once at start-up.
void install_stop_handlers();

}  // namespace njdeck
