// The per-deck job, njdeck --njoy-run.
#include "runner/njoy_job.h"

#include "report/stop_signals.h"
#include "runner/classify.h"
#include "runner/programs.h"
#include "runner/safe_folder.h"
#include "runner/shell_words.h"
#include "runner/status_file.h"
#include "runner/text_lines.h"

#include "recio/sys.h"
#include "recio/sys_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace njdeck {
namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 8;
constexpr int exit_own_failure = 12;
constexpr std::size_t most_terminal_bytes = std::size_t{4} << 20;
constexpr std::string_view placeholder = "filename route";

struct option_slot {
    std::string_view name;
    std::string job_arguments::*field;
};

constexpr option_slot path_options[] = {
    {"--key", &job_arguments::key},         {"--deck", &job_arguments::deck},
    {"--neutron", &job_arguments::neutron}, {"--photo", &job_arguments::photo},
    {"--njoy", &job_arguments::njoy},       {"--folder", &job_arguments::folder},
};

// Seconds on the monotonic clock, for the run's durations.
double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since the epoch, for the status file's start and end.
double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The stop signals and SIGCHLD, blocked for the whole job and taken with sigtimedwait: a
// stop is seen only while NJOY runs or when the job ends, never between two renames.
sigset_t job_signals() { return stops_and_child(); }

// A stop signal that arrived while it was held: the job dies by it now.
void end_if_stopped()
{
    const sigset_t pending = sys::pending_signals();
    for (const int s : stop_signals)
        if (sigismember(&pending, s) == 1)
            sys::die_by(s);
}

struct run_place {
    const job_arguments& job;
    const folder& lib;
    const folder& log;
    const folder& work;
};

std::vector<std::string> inputs_of(const job_arguments& job)
{
    return {job.deck, job.neutron, job.photo, job.njoy};
}

// NJOY in the work folder, reading the deck on its standard input and writing its terminal
// output into terminal_fd.
pid_t start_njoy(const job_arguments& job, int work_fd, int deck_fd, int terminal_fd)
{
    char* const argv[] = {const_cast<char*>(job.njoy.c_str()), nullptr};
    const sigset_t stops = stop_signal_set();
    sys::program_start start;
    start.program = job.njoy.c_str();
    start.argv = argv;
    start.folder = work_fd;
    start.input = deck_fd;
    start.output = terminal_fd;
    start.errors = terminal_fd;
    start.default_signals = &stops;
    // NJOY does not outlive a job that is killed outright.
    start.parent_death_signal = SIGKILL;
    const sys::started started = sys::start_program(start);
    if (started.pid < 0)
        throw io_failure(sys::call_name(started.failed), job.njoy, started.error);
    return started.pid;
}

// Ends NJOY at once and reaps it.
void end_njoy(pid_t pid)
{
    static_cast<void>(sys::send_signal(pid, SIGKILL));
    static_cast<void>(sys::wait_child(pid, true));
}

// Waits for NJOY within the time bound. A stop signal ends NJOY and then the job.
njoy_end wait_for(pid_t pid, const job_arguments& job, double start)
{
    const sigset_t signals = job_signals();
    njoy_end end;
    end.timeout_seconds = job.timeout_seconds;
    for (;;) {
        const sys::child_end done = sys::wait_child(pid, false);
        if (done.error != 0)
            throw io_failure("waitpid", job.njoy, done.error);
        if (done.pid == pid) {
            const int wait_status = done.status;
            // A stop sent to the job's whole process group (ninja and schedulers do) ends NJOY
            // too: then the job was stopped, and NJOY's run did not fail.
            end_if_stopped();
            if (WIFSIGNALED(wait_status))
                end.signal = WTERMSIG(wait_status);
            else
                end.status = WEXITSTATUS(wait_status);
            return end;
        }
        long long bound_ns = 1'000'000'000;
        if (job.timeout_seconds > 0) {
            const double left = job.timeout_seconds - (steady_seconds() - start);
            if (left <= 0) {
                end_njoy(pid);
                end.timed_out = true;
                return end;
            }
            bound_ns = static_cast<long long>(std::min(left, 1.0) * 1e9);
        }
        int got = 0;
        if (const int error = sys::take_signal(signals, bound_ns, got); error != 0)
            throw io_failure("sigwait", job.njoy, error);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            end_njoy(pid);
            sys::die_by(got);
        }
    }
}

// tape28's line with its placeholder filled in: the ACE file's name and 0, its record.
std::string filled_xsdir(std::string text, std::string_view key)
{
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos)
        return {};
    text.replace(at, placeholder.size(), std::string(key) + ".ace 0");
    return text;
}

std::vector<std::string> missing_outputs(const folder& work)
{
    std::vector<std::string> missing;
    for (const output_tape& output : output_tapes()) {
        const file_time t = time_at(work.fd(), output.tape);
        if (!t.exists || t.bytes == 0)
            missing.emplace_back(output.tape);
    }
    return missing;
}

// The five outputs into lib/; the stop signals are held throughout (they are blocked for
// the whole job), so that lib/ holds the five of one run.
void move_outputs(const run_place& place, const std::string& xsdir)
{
    const std::string& key = place.job.key;
    place.work.write_whole(key + ".xsdir", xsdir);
    for (const output_tape& output : output_tapes()) {
        const std::string to = key + std::string(output.suffix);
        place.work.move(output.tape == "tape28" ? to : std::string(output.tape), place.lib, to);
    }
}

void keep_logs(const run_place& place)
{
    const std::string& key = place.job.key;
    if (time_at(place.work.fd(), "output").exists)
        place.work.move("output", place.log, key + ".output");
    place.work.move("terminal", place.log, key + ".log");
}

run_class run_in_work_folder(const run_place& place, job_status& status)
{
    const job_arguments& job = place.job;
    const folder work = place.work.fresh_sub(job.key);
    for (const auto& [tape, name] : {std::pair{&job.neutron, "tape20"}, std::pair{&job.photo, "tape40"}})
        if (const int error = sys::make_link_at(tape->c_str(), work.fd(), name); error != 0)
            throw io_failure("symlink", work.path_of(name), error);
    const sys::open_result deck = sys::open_for_reading(job.deck.c_str());
    if (deck.error != 0)
        throw io_failure("open", job.deck, deck.error);
    const int terminal_fd = work.create("terminal");
    const double start = steady_seconds();
    pid_t pid = -1;
    try {
        pid = start_njoy(job, work.fd(), deck.fd, terminal_fd);
    } catch (const io_failure&) {
        static_cast<void>(sys::close(deck.fd));
        static_cast<void>(sys::close(terminal_fd));
        throw;
    }
    static_cast<void>(sys::close(deck.fd));
    static_cast<void>(sys::close(terminal_fd));
    const njoy_end end = wait_for(pid, job, start);
    status.njoy_seconds = steady_seconds() - start;
    const std::string terminal = work.read_text("terminal", most_terminal_bytes);
    const run_place in_work{job, place.lib, place.log, work};
    keep_logs(in_work);
    run_class result = classify_run(end, terminal, missing_outputs(work));
    if (!result.ok())
        return result;
    const std::string xsdir = filled_xsdir(work.read_text("tape28", most_terminal_bytes), job.key);
    if (xsdir.empty())
        return {"output missing: tape28", {}, "no 'filename route' in its directory line"};
    move_outputs(in_work, xsdir);
    place.work.remove_tree(job.key);
    return result;
}

run_class first_check(const job_arguments& job)
{
    const std::string* const tapes[] = {&job.neutron, &job.photo};
    const auto missing = std::find_if(std::begin(tapes), std::end(tapes),
                                      [](const std::string* tape) { return !time_of(*tape).exists; });
    if (missing != std::end(tapes))
        return {"tape missing: " + **missing, {}, {}};
    if (sys::may_execute(job.njoy.c_str()) != 0)
        return {"njoy missing: " + job.njoy, {}, {}};
    return {};
}

int run_job(const job_arguments& job)
{
    const double start = steady_seconds();
    job_status status;
    status.started = wall_seconds();
    const folder base = folder::open(job.folder);
    const folder lib = base.sub("lib");
    const folder log = base.sub("log");
    const folder work = base.sub("work");
    const run_place place{job, lib, log, work};
    const std::string status_name = job.key + std::string(status_suffix);
    if (lib_current(place.lib, job.key, inputs_of(job))) {
        if (!read_status(place.log, job.key))
            write_status(place.log, job.key, {{"ok", {}, {}}, 0, 0, status.started, status.started});
        return exit_ok;
    }
    place.log.remove(status_name);
    status.result = first_check(job);
    if (status.result.name.empty())
        status.result = run_in_work_folder(place, status);
    status.ended = wall_seconds();
    status.job_seconds = steady_seconds() - start;
    write_status(place.log, job.key, status);
    if (status.result.ok())
        return exit_ok;
    say("njdeck: " + job.key + ": " + status.result.line() + " (log/" + job.key + ".log)");
    return exit_failed;
}

}  // namespace

std::vector<std::string> job_command(const std::string& program, const job_arguments& job)
{
    std::vector<std::string> argv = {program, std::string(njoy_run_switch)};
    for (const option_slot& slot : path_options) {
        argv.emplace_back(slot.name);
        argv.push_back(job.*slot.field);
    }
    if (job.timeout_seconds > 0) {
        argv.emplace_back("--timeout");
        argv.push_back(std::to_string(static_cast<long long>(job.timeout_seconds)));
    }
    return argv;
}

std::string parse_job_arguments(std::span<const char* const> arguments, job_arguments& job)
{
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::string(name) + " needs a value";
        const std::string_view value = arguments[i + 1];
        if (name == "--timeout") {
            char* end = nullptr;
            job.timeout_seconds = std::strtod(arguments[i + 1], &end);
            if (end == arguments[i + 1] || *end != '\0' || !(job.timeout_seconds >= 0))
                return "--timeout takes a number of seconds, not " + std::string(value);
            continue;
        }
        const auto* slot = std::find_if(std::begin(path_options), std::end(path_options),
                                        [name](const option_slot& s) { return s.name == name; });
        if (slot == std::end(path_options))
            return "unknown argument " + std::string(name);
        job.*(slot->field) = value;
    }
    for (const option_slot& slot : path_options) {
        const std::string& value = job.*slot.field;
        if (value.empty())
            return std::string(slot.name) + " is missing";
        if (slot.field != &job_arguments::key && value.front() != '/')
            return std::string(slot.name) + " needs an absolute path, not " + value;
    }
    if (!is_plain_file_key(job.key))
        return "--key " + job.key + " is no plain file name";
    return {};
}

void run_njoy_job(std::span<const char* const> arguments)
{
    sys::hold_signals(job_signals());
    job_arguments job;
    if (const std::string wrong = parse_job_arguments(arguments, job); !wrong.empty()) {
        say("njdeck --njoy-run: " + wrong);
        sys::end_at_once(exit_own_failure);
    }
    int status = exit_own_failure;
    try {
        status = run_job(job);
    } catch (const io_failure& failure) {
        say("njdeck --njoy-run: " + job.key + ": " + failure.what());
    }
    end_if_stopped();
    sys::end_at_once(status);
}

}  // namespace njdeck
