// Stop signals from outside the run: SIGINT, SIGTERM and SIGHUP end the run only between
// decks. A stop signal ends the run at once, unless it arrives between hold_stops and
// release_stops: then it is held, and release_stops ends the run. Ending the run writes
//   The run was stopped by signal SIGTERM; every deck written so far is complete.
// (SIGINT, SIGTERM or SIGHUP) on standard error, then the run's closing line, restores the
// signal's default action and raises it again, so that the process dies by that signal.
#pragma once

#include <array>
#include <csignal>

namespace njdeck {

inline constexpr std::array<int, 3> stop_signals = {SIGINT, SIGTERM, SIGHUP};

// The three stop signals as a set, for masks.
sigset_t stop_signal_set();

// The handler of the three stop signals; it does only async-signal-safe work.
void on_stop_signal(int signal_number);

// From here until release_stops a deck file may hold part of a deck: stop signals are held.
void hold_stops();

// Ends the holding; a stop signal held meanwhile ends the run now. Where two arrived, the
// first one is the one that ends it.
void release_stops();

// Whether stops are held now, and whether a stop signal is held (pending) meanwhile.
bool stops_held();
bool stop_pending();

}  // namespace njdeck
