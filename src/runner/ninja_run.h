// Running ninja over build.ninja: njdeck waits for it, passes a stop signal on to it and
// waits for the runs it leaves behind, so that the table is written when every run has ended.
#pragma once

#include <string>
#include <vector>

namespace njdeck {

// How ninja ended: its status, or the stop signal that njdeck passed on to it. A --slurm run
// gives the same for its tasks: status 12 when one ended with neither 0 nor 8 and left no
// status file.
struct ninja_end {
    int status = 0;
    int stop_signal = 0;
};

// Runs the command (argv[0] absolute) with its standard output on standard error, and waits
// for it. A stop signal meanwhile is passed on to it (ninja then ends the runs it started)
// and remembered; the wait goes on until it has ended. Stop signals stay held afterwards, so
// that the caller can write its table before it ends by the signal. A failed call throws
// io_failure.
ninja_end run_ninja(const std::vector<std::string>& argv);

}  // namespace njdeck
