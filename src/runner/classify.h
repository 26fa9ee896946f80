// What became of one NJOY run, told from what NJOY really leaves: its exit status or the
// signal that ended it, its terminal output (the module lines " moder...", the line
// " ***error in ROUTINE*** MESSAGE" before its status 77, gfortran's "Fortran runtime error:"
// line before its status 2, glibc's "double free or corruption" before SIGABRT) and the output
// tapes it wrote.
#pragma once

#include "runner/run_class.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

// The modules of the deck, in their order, as NJOY's module lines name them.
std::span<const std::string_view> deck_modules();

// How NJOY ended: its exit status, the signal that killed it, or the time bound.
struct njoy_end {
    int status = 0;
    int signal = 0;          // 0: it exited with status
    bool timed_out = false;
    double timeout_seconds = 0;
    std::uint64_t peak_memory_bytes = 0;  // NJOY's (or its wrapper's children's) peak memory
};

// The module a module line of NJOY's terminal output or listing names (" moder...  0.0s",
// " heatr...prompt kerma": a blank, a lower-case name and three dots); empty for any other line.
std::string_view module_line(std::string_view line);

// The module lines of a terminal output, in their order.
std::vector<std::string> modules_run(std::string_view terminal);

// What a run's class is told from in NJOY's terminal output, taken a line at a time as NJOY
// writes them, in memory bounded whatever the output's length: the module lines (the first
// of them and how many), the first NJOY error, runtime error and glibc abort message.
class terminal_watch {
public:
    // The longest part of a line looked at; the rest of a longer line is passed over.
    static constexpr std::size_t line_bytes = 4096;

    // The next line, without its line feed.
    void take(std::string_view line);
    // The class of the run from how it ended, the lines taken and the output tapes that are
    // missing or empty.
    run_class class_of(const njoy_end& end, std::span<const std::string> missing_tapes) const;

private:
    struct found_line {
        std::string module;  // the last module line before it
        std::string message;
        bool found = false;
    };
    void take_module(std::string_view name);
    run_class of_status(const njoy_end& end) const;

    std::vector<std::string> modules_;  // the first module lines, one more than the deck has
    std::size_t module_lines_ = 0;
    std::string last_module_;
    found_line njoy_error_;
    found_line runtime_error_;
    std::string abort_message_;
    std::string before_;  // the line before the one taken
};

// The class of a run from how it ended, its whole terminal output and the output tapes that
// are missing or empty.
run_class classify_run(const njoy_end& end, std::string_view terminal,
                       std::span<const std::string> missing_tapes);

}  // namespace njdeck
