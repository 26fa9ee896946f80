// Signals from outside the run: the stop signals SIGINT, SIGTERM and SIGHUP, which end the run
// only between decks, and SIGPIPE and SIGXFSZ, which are ignored so that a broken standard
// error or a file size limit shows as a failed write instead of a silent death.
#pragma once

namespace njdeck {

// Ignores SIGPIPE and SIGXFSZ and installs the stop handler for SIGINT, SIGTERM and SIGHUP,
// except for a stop signal that the process was started with ignored (nohup, a background
// job), which stays ignored. Call once at start-up.
//
// A stop signal ends the run at once, unless it arrives between hold_stops and
// release_stops: then it is held, and release_stops ends the run. Ending the run writes
//   The run was stopped by signal SIGTERM; every deck written so far is complete.
// (SIGINT, SIGTERM or SIGHUP) on standard error, restores the signal's default action and
// raises it again, so that the process dies by that signal. A write that fails is passed
// over. The handler does only async-signal-safe work.
void install_stop_handlers();

// From here until release_stops a deck file may hold part of a deck: stop signals are held.
void hold_stops();

// Ends the holding; a stop signal held meanwhile ends the run now. Where two arrived, the
// first one is the one that ends it.
void release_stops();

}  // namespace njdeck
