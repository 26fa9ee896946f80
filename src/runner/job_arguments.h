// The per-deck job's command line (njoy_job.h gives the whole of it): the arguments the plan
// writes into build.ninja for each job, and the job reads back, every path absolute and the
// plan's record of the inputs (planned_inputs.h) among them.
#pragma once

#include "runner/planned_inputs.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

struct job_arguments {
    std::string key;
    std::string deck;
    std::string neutron;  // the tape linked as tape20
    std::string photo;    // the tape linked as tape40
    std::string njoy;
    std::string folder;
    planned_inputs planned;
    double timeout_seconds = 0;  // 0: no bound
};

inline constexpr std::string_view njoy_run_switch = "--njoy-run";

// The job's whole command: program (absolute) --njoy-run and the arguments.
std::vector<std::string> job_command(const std::string& program, const job_arguments& job);

// The arguments after --njoy-run; an empty text when they are all there and usable, else
// what is wrong.
std::string parse_job_arguments(std::span<const char* const> arguments, job_arguments& job);

}  // namespace njdeck
