// The per-deck job, njdeck --njoy-run.
#include "runner/njoy_job.h"

#include "report/stop_signals.h"
#include "runner/classify.h"
#include "runner/file_lines.h"
#include "runner/njoy_messages.h"
#include "runner/output_checks.h"
#include "runner/programs.h"
#include "runner/safe_folder.h"
#include "runner/shell_words.h"
#include "runner/status_file.h"
#include "runner/text_lines.h"
#include "recio/sys.h"
#include "tapes/tape_index.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck {
namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 8;
constexpr int exit_own_failure = 12;
constexpr std::size_t most_terminal_bytes = std::size_t{4} << 20;
constexpr std::string_view placeholder = "filename route";
constexpr std::size_t most_deck_bytes = std::size_t{64} << 10;

struct option_slot {
    std::string_view name;
    std::string job_arguments::*field;
};

constexpr option_slot path_options[] = {
    {"--key", &job_arguments::key},         {"--deck", &job_arguments::deck},
    {"--neutron", &job_arguments::neutron}, {"--photo", &job_arguments::photo},
    {"--njoy", &job_arguments::njoy},       {"--folder", &job_arguments::folder},
};

double clock_seconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void die_by(int signal_number)
{
    static_cast<void>(::signal(signal_number, SIG_DFL));
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::kill(::getpid(), signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::_exit(128 + signal_number);
}

// The stop signals and SIGCHLD, blocked for the whole job and taken with sigtimedwait: a
// stop is seen only while NJOY runs or when the job ends, never between two renames.
sigset_t job_signals() { return stops_and_child(); }

// A stop signal that arrived while it was held: the job dies by it now.
void end_if_stopped()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    for (const int s : stop_signals)
        if (sigismember(&pending, s) == 1)
            die_by(s);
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

[[noreturn]] void child_runs_njoy(const job_arguments& job, int work_fd, int deck_fd, int terminal_fd)
{
    const sigset_t signals = job_signals();
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    // NJOY does not outlive a job that is killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::fchdir(work_fd) != 0 || ::dup2(deck_fd, STDIN_FILENO) < 0 ||
        ::dup2(terminal_fd, STDOUT_FILENO) < 0 || ::dup2(terminal_fd, STDERR_FILENO) < 0)
        ::_exit(127);
    char* const argv[] = {const_cast<char*>(job.njoy.c_str()), nullptr};
    ::execv(job.njoy.c_str(), argv);
    say("njdeck: cannot run " + job.njoy + ": " + std::strerror(errno));
    ::_exit(127);
}

// Waits for NJOY within the time bound. A stop signal ends NJOY and then the job.
njoy_end wait_for(pid_t pid, const job_arguments& job, double start)
{
    const sigset_t signals = job_signals();
    njoy_end end;
    end.timeout_seconds = job.timeout_seconds;
    for (;;) {
        int wait_status = 0;
        const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            // A stop sent to the job's whole process group (ninja and schedulers do) ends NJOY
            // too: then the job was stopped, and NJOY's run did not fail.
            end_if_stopped();
            if (WIFSIGNALED(wait_status))
                end.signal = WTERMSIG(wait_status);
            else
                end.status = WEXITSTATUS(wait_status);
            return end;
        }
        timespec bound{1, 0};
        if (job.timeout_seconds > 0) {
            const double left = job.timeout_seconds - (clock_seconds(CLOCK_MONOTONIC) - start);
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wait_status, 0);
                end.timed_out = true;
                return end;
            }
            const double slice = std::min(left, 1.0);
            bound.tv_sec = static_cast<time_t>(slice);
            bound.tv_nsec = static_cast<long>((slice - std::floor(slice)) * 1e9);
        }
        siginfo_t info{};
        const int got = ::sigtimedwait(&signals, &info, &bound);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            die_by(got);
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

// NJOY's messages in its listing, kept as log/KEY.messages; their number.
std::size_t keep_messages(const run_place& place)
{
    const std::string& key = place.job.key;
    message_scan scan;
    const bool listed = each_file_line(place.log, key + ".output", [&](std::string_view line) {
        scan.take(line);
        return true;
    });
    if (!listed) {
        place.log.remove(key + std::string(messages_suffix));
        return 0;
    }
    place.log.write_whole(key + std::string(messages_suffix), scan.table());
    return scan.count();
}

std::string deck_text(const std::string& deck)
{
    const sys::open_result opened = sys::open_for_reading(deck.c_str());
    if (opened.fd < 0)
        throw io_failure("open", deck, opened.error);
    std::string text(most_deck_bytes, '\0');
    std::size_t filled = 0;
    for (;;) {
        const sys::io_result got = sys::read(opened.fd, text.data() + filled, text.size() - filled);
        if (got.error != 0) {
            static_cast<void>(sys::close(opened.fd));
            throw io_failure("read", deck, got.error);
        }
        filled += got.bytes;
        if (got.bytes == 0 || filled == text.size())
            break;
    }
    static_cast<void>(sys::close(opened.fd));
    text.resize(filled);
    return text;
}

// The outputs checked against the deck and the neutron tape's head of the deck's MAT.
run_class checked_outputs(const job_arguments& job, const folder& work, std::string_view xsdir)
{
    const std::optional<deck_facts> deck = facts_of_deck(deck_text(job.deck));
    if (!deck)
        return {"output suspect: deck", {}, "the deck has no matxsr material line before stop"};
    const std::vector<endf_head> heads = heads_of_tape(job.neutron);
    const auto head = std::find_if(heads.begin(), heads.end(),
                                   [&](const endf_head& h) { return h.mat == deck->mat; });
    if (head == heads.end())
        return {"output suspect: ACE ZAID", {},
                "the neutron tape has no head of MAT " + std::to_string(deck->mat)};
    return check_outputs(work, xsdir.substr(0, xsdir.find('\n')),
                         expected_outputs(*deck, head->za, head->awr));
}

run_class run_in_work_folder(const run_place& place, job_status& status)
{
    const job_arguments& job = place.job;
    const folder work = place.work.fresh_sub(job.key);
    for (const auto& [tape, name] : {std::pair{&job.neutron, "tape20"}, std::pair{&job.photo, "tape40"}})
        if (::symlinkat(tape->c_str(), work.fd(), name) != 0)
            throw io_failure("symlink", work.path_of(name), errno);
    const int deck_fd = ::open(job.deck.c_str(), O_RDONLY | O_CLOEXEC);
    if (deck_fd < 0)
        throw io_failure("open", job.deck, errno);
    const int terminal_fd = work.create("terminal");
    const double start = clock_seconds(CLOCK_MONOTONIC);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw io_failure("fork", job.njoy, errno);
    if (pid == 0)
        child_runs_njoy(job, work.fd(), deck_fd, terminal_fd);
    ::close(deck_fd);
    ::close(terminal_fd);
    const njoy_end end = wait_for(pid, job, start);
    status.njoy_seconds = clock_seconds(CLOCK_MONOTONIC) - start;
    const std::string terminal = work.read_text("terminal", most_terminal_bytes);
    const run_place in_work{job, place.lib, place.log, work};
    keep_logs(in_work);
    status.njoy_warnings = keep_messages(place);
    run_class result = classify_run(end, terminal, missing_outputs(work));
    if (!result.ok())
        return result;
    const std::string xsdir = filled_xsdir(work.read_text("tape28", most_terminal_bytes), job.key);
    if (xsdir.empty())
        return {"output missing: tape28", {}, "no 'filename route' in its directory line"};
    if (run_class checked = checked_outputs(job, work, xsdir); !checked.ok())
        return checked;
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
    if (::access(job.njoy.c_str(), X_OK) != 0)
        return {"njoy missing: " + job.njoy, {}, {}};
    return {};
}

int run_job(const job_arguments& job)
{
    const double start = clock_seconds(CLOCK_MONOTONIC);
    job_status status;
    status.started = clock_seconds(CLOCK_REALTIME);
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
    status.ended = clock_seconds(CLOCK_REALTIME);
    status.job_seconds = clock_seconds(CLOCK_MONOTONIC) - start;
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
    const sigset_t signals = job_signals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    job_arguments job;
    if (const std::string wrong = parse_job_arguments(arguments, job); !wrong.empty()) {
        say("njdeck --njoy-run: " + wrong);
        ::_exit(exit_own_failure);
    }
    int status = exit_own_failure;
    try {
        status = run_job(job);
    } catch (const io_failure& failure) {
        say("njdeck --njoy-run: " + job.key + ": " + failure.what());
    }
    end_if_stopped();
    ::_exit(status);
}

}  // namespace njdeck
