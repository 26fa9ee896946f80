// The end of a --njoy run, whoever ran its jobs (njdeck through ninja, ninja alone, a
// cluster's scheduler): the table of every block of log/plan.tsv, from the status files the
// jobs left, on standard output and as log/summary.tsv, and lib/xsdir, the directory of every
// block whose files in lib/ are current (xsdir_file.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

class runner_failure;

// One row of the table.
struct summary_row {
    std::string key;
    std::string label;
    std::string mat;
    std::string class_name;  // a class of the run, "not processed", or "not run"
    std::string module;
    std::string warnings;  // NJOY's own messages in its listing
    std::string ran;       // "now": its job ran since the plan was written; "earlier"
    std::string seconds;
    std::string message;
};

// The table: a head line and the rows, columns lined up, "-" for an empty field.
std::string table_text(const std::vector<summary_row>& rows);
// The same TAB-separated, for log/summary.tsv.
std::string table_tsv(const std::vector<summary_row>& rows);

inline constexpr std::string_view summary_switch = "--njoy-summary";

// Reads the plan and the status files of the run folder (absolute), prints the table on
// standard output, writes log/summary.tsv and lib/xsdir, and returns the run's exit status:
// the plan's status so far (a ZAID two blocks share was warned about then), 4 for a block not
// processed, 8 for a run that failed or did not run. A job ran "now" when its status file is
// newer than log/plan.tsv. An I/O failure ends the process with diagnostic 22 through failure,
// which the run's end lines hold.
int summarize(const std::string& folder_path, runner_failure& failure);

}  // namespace njdeck
