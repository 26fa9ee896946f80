// A run's class: what became of a material's per-deck job, as its status file, the run's
// table and the summary's exit status tell it, with the module the run ended in and NJOY's
// message. The classes' names are made here alone (class_names), so that the job, the
// classifier of NJOY's end, the wait for Slurm's tasks and the summary spell each one alike.
#pragma once

#include <string>
#include <string_view>

namespace njdeck {

// A run's class, the module it ended in (empty when none is known) and NJOY's own message.
struct run_class {
    std::string name;  // one of class_names below
    std::string module;
    std::string message;

    bool ok() const;
    // njdeck's own call failed, not NJOY (class_names::own_failure).
    bool own_failure() const;
    // The class with its module and message, for one line: "njoy error in moder: mat 126 ...".
    std::string line() const;
};

// The first column of the run's table: one function a class, its text in the comment.
namespace class_names {

std::string ok();             // ok
std::string njoy_error();     // njoy error: NJOY's ***error line, an exit status, too few modules
std::string runtime_error();  // runtime error: gfortran's "Fortran runtime error:" line
// killed by SIGSEGV; "killed by signal N" for a signal without a name
std::string killed_by(int signal_number);
// timeout after S s: whole seconds without a fraction, others to a millionth
std::string timeout_after(double seconds);
std::string output_missing(std::string_view tape);  // output missing: tape28
std::string output_suspect(std::string_view what);  // output suspect: ACE ZAID
std::string tape_missing(std::string_view path);    // tape missing: PATH
std::string tape_changed(std::string_view path);    // tape changed: PATH
std::string deck_changed();                         // deck changed
std::string njoy_missing(std::string_view path);    // njoy missing: PATH
std::string running_elsewhere();                    // running elsewhere: another job holds the key
// njdeck failed: CALL PATH: REASON, the job's own failure
std::string own_failure(std::string_view what);

// The rows of the table that have no status file.
std::string not_processed();  // not processed: the block's material is not run
std::string not_run();        // not run: its job left no status file

}  // namespace class_names

}  // namespace njdeck
