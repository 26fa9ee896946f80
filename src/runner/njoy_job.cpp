// The per-deck job, njdeck --njoy-run.
#include "runner/njoy_job.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "report/diagnostics.h"
#include "report/stop_signals.h"
#include "runner/children.h"
#include "runner/classify.h"
#include "runner/content_check.h"
#include "runner/manifest.h"
#include "runner/njoy_identity.h"
#include "runner/plan.h"
#include "runner/file_lines.h"
#include "runner/lib_outputs.h"
#include "runner/njoy_messages.h"
#include "runner/njoy_terminal.h"
#include "runner/output_checks.h"
#include "runner/run_class.h"
#include "runner/run_folder.h"
#include "runner/safe_folder.h"
#include "runner/say.h"
#include "runner/status_file.h"
#include "tapes/tape_index.h"
#include "text/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>

namespace njdeck {
namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 8;
constexpr int exit_own_failure = 12;
// The most of tape28 read: far more than its one line.
constexpr std::size_t most_tape28_bytes = std::size_t{4} << 20;
// How long a wait for NJOY's output lasts before the job looks for NJOY's end and signals.
constexpr double output_wait_seconds = 0.1;
constexpr std::string_view placeholder = "filename route";
constexpr std::size_t most_plan_bytes = std::size_t{64} << 20;
// Where NJOY's version line stands in its terminal output: among its first lines.
constexpr std::size_t most_version_bytes = std::size_t{64} << 10;
// Far more than any deck (which fits one 8192-byte block): a longer file is not the deck.
constexpr std::size_t most_deck_bytes = std::size_t{1} << 20;
constexpr std::string_view deck_copy = "deck";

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

// The stop signals and SIGCHLD, blocked for the whole job and taken by the wait for NJOY: a
// stop is seen only while NJOY runs or when the job ends, never between two renames.
sigset_t job_signals() { return stops_and_child(); }

// A stop signal that arrived while it was held: the job dies by it now.
void end_if_stopped()
{
    const sigset_t pending = sys::pending_signals();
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

// The block of the key in the run's plan (log/plan.tsv), for the manifest's label and MAT;
// a block of the key alone when the plan does not hold it.
planned_block planned_block_of(const folder& log, const std::string& key)
{
    const std::optional<read_plan> plan =
        parse_plan_table(log.read_text(plan_table_name, most_plan_bytes));
    if (plan) {
        const auto found = std::ranges::find(plan->blocks, key, &planned_block::key);
        if (found != plan->blocks.end())
            return *found;
    }
    planned_block alone;
    alone.key = key;
    return alone;
}

// NJOY in the work folder and in a process group of its own, reading the deck on its
// standard input and writing its terminal output into terminal_fd. Its runtime writes each
// line as it comes, so that a run ended by the time bound or a stop shows how far it got.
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
    start.setting = "GFORTRAN_UNBUFFERED_PRECONNECTED=y";
    // Its process group is what the time bound and a stop end, a wrapper's children too.
    start.own_group = true;
    // NJOY does not outlive a job that is killed outright.
    start.parent_death_signal = SIGKILL;
    const sys::started started = sys::start_program(start);
    if (started.pid < 0)
        throw io_failure(sys::call_name(started.failed), job.njoy, started.error);
    return started.pid;
}


// NJOY's end after it exited or was killed: what is left of its process group (a wrapper's
// children) is ended before NJOY is reaped, while its process id still names the group, and
// what they wrote is taken. A wait that fails leaves the run without its end, which is
// njdeck's own failure.
njoy_end reap_njoy(pid_t pid, const job_arguments& job, njoy_terminal& terminal, int pipe_fd)
{
    static_cast<void>(sys::send_signal(-pid, SIGKILL));
    terminal.drain(pipe_fd);
    const sys::child_end done = sys::wait_child(pid, true);
    if (done.error != 0)
        throw io_failure("waitpid", job.njoy, done.error);
    njoy_end end;
    end.timeout_seconds = job.timeout_seconds;
    end.peak_memory_bytes = done.peak_memory_bytes;
    if (WIFSIGNALED(done.status))
        end.signal = WTERMSIG(done.status);
    else
        end.status = WEXITSTATUS(done.status);
    return end;
}

// When to look at a running NJOY's mappings: often at first, while the loader maps NJOY's
// libraries, then once a second.
class look_times {
public:
    explicit look_times(double start) : next_(start) {}
    bool due(double now)
    {
        if (now < next_)
            return false;
        next_ = now + gap_;
        gap_ = std::min(2 * gap_, 1.0);
        return true;
    }

private:
    double next_;
    double gap_ = 0.005;
};

// How long the next wait for NJOY may last: a short while when its output is open (the
// mappings are then looked at again), else a second, and no longer than the time bound
// leaves; 0 or less once the bound has passed.
std::chrono::nanoseconds wait_slice(const job_arguments& job, double start, bool output_open)
{
    double slice = output_open ? output_wait_seconds : 1.0;
    if (job.timeout_seconds > 0)
        slice = std::min(job.timeout_seconds - (steady_seconds() - start), slice);
    return std::chrono::nanoseconds(static_cast<long long>(slice * 1e9));
}

// NJOY's end at the time bound: the bound's, whatever the signal that ended it.
njoy_end timed_out(njoy_end end)
{
    end.status = 0;
    end.signal = 0;
    end.timed_out = true;
    return end;
}

// The wait itself: NJOY's output taken as it comes, what it maps looked at, its end, the
// time bound and the stop signals.
njoy_end watch_njoy(pid_t pid, const job_arguments& job, double start, njoy_terminal& terminal,
                    int pipe_fd, njoy_watch& watch)
{
    const sigset_t signals = job_signals();
    sys::watched_fd output{pipe_fd};
    bool output_open = true;
    look_times looks(start);
    for (;;) {
        if (looks.due(steady_seconds()))
            watch.look();
        const std::chrono::nanoseconds slice = wait_slice(job, start, output_open);
        if (slice.count() <= 0)
            return timed_out(reap_njoy(pid, job, terminal, pipe_fd));
        const wake woke = wait_for_any({&signals, pid, {&output, output_open ? 1U : 0U}, slice});
        if (woke.stop_signal != 0) {
            reap_njoy(pid, job, terminal, pipe_fd);
            die_by(woke.stop_signal);
        }
        if (woke.error != 0)
            throw io_failure(sys::call_name(woke.failed),
                             woke.failed == sys::call::poll ? terminal.path() : job.njoy, woke.error);
        if (output_open && output.ready)
            output_open = terminal.take_ready(pipe_fd);
        if (woke.child_ended) {
            const njoy_end end = reap_njoy(pid, job, terminal, pipe_fd);
            // A stop that came as NJOY ended stops the job: NJOY's run did not fail.
            end_if_stopped();
            return end;
        }
    }
}

// Waits for NJOY within the time bound, taking its terminal output as it comes and looking at
// what it maps. A stop signal ends NJOY's whole process group and then the job; so does a failure of the job's
// own calls meanwhile, before it is passed on, so that no NJOY runs on unwatched.
njoy_end wait_for(pid_t pid, const job_arguments& job, double start, njoy_terminal& terminal,
                  int pipe_fd, njoy_watch& watch)
{
    try {
        return watch_njoy(pid, job, start, terminal, pipe_fd, watch);
    } catch (const io_failure&) {
        static_cast<void>(sys::send_signal(-pid, SIGKILL));
        static_cast<void>(sys::wait_child(pid, true));
        throw;
    }
}

// tape28's line with its placeholder filled in: the ACE file's name and 0, its record.
std::string filled_xsdir(std::string text, std::string_view key)
{
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos)
        return {};
    text.replace(at, placeholder.size(), lib_name(key, ace_output) + " 0");
    return text;
}

// Whether the file is there (and regular). A status query that fails for another reason than
// the file's absence is the job's own failure, not a missing input or output.
bool present(const file_time& t, std::string_view call, const std::string& path)
{
    if (t.error != 0 && t.error != ENOENT && t.error != ENOTDIR)
        throw io_failure(call, path, t.error);
    return t.exists;
}

std::vector<std::string> missing_outputs(const folder& work)
{
    std::vector<std::string> missing;
    for (const output_tape& output : output_tapes()) {
        const file_time t = time_at(work.fd(), output.tape);
        if (!present(t, "fstatat", work.path_of(output.tape)) || t.bytes == 0)
            missing.emplace_back(output.tape);
    }
    return missing;
}

// One output on its way into lib/: its name in the work folder and in lib/, the name the
// file it replaces is kept under in the work folder meanwhile, and how far it has gone.
struct output_move {
    std::string work_name;
    std::string lib_name;
    std::string aside_name;
    bool moved_aside = false;
    bool moved_in = false;
};

// The five outputs and the manifest.
std::vector<output_move> output_moves(const std::string& key)
{
    std::vector<lib_file> files = lib_files(key);
    std::vector<output_move> moves(files.size());
    std::ranges::transform(files, moves.begin(), [](lib_file& file) {
        return output_move{std::move(file.work_name), file.lib_name, "replaced." + file.lib_name};
    });
    return moves;
}

// Undoes the moves of a failed move_outputs as far as it can: the new files back into the
// work folder, then, only when none of them is left in lib/, the old ones back into lib/.
void put_back(const run_place& place, std::vector<output_move>& moves)
{
    bool lib_without_new = true;
    for (output_move& move : moves) {
        if (!move.moved_in)
            continue;
        try {
            place.lib.move(move.lib_name, place.work, move.work_name);
        } catch (const io_failure&) {
            lib_without_new = false;
        }
    }
    if (!lib_without_new)
        return;
    for (const output_move& move : moves) {
        if (!move.moved_aside)
            continue;
        try {
            place.work.move(move.aside_name, place.lib, move.lib_name);
        } catch (const io_failure&) {  // lib/ then lacks that old file: not current, rerun
        }
    }
}

// The five outputs and their manifest into lib/, all of them or none: each name in lib/ must be free or a
// regular file of this user's before the first rename; the old files are moved aside into
// the work folder first, and a rename that fails moves the new ones back and the old ones
// back in, so that lib/ holds the old files or the new ones, never some of each. The stop
// signals are held throughout (they are blocked for the whole job). A SIGKILL among the
// renames can leave fewer than six, which are then not current and made again.
void move_outputs(const run_place& place, const material_manifest& manifest)
{
    place.work.write_whole(place.job.key + std::string(manifest_suffix), manifest_text(manifest));
    std::vector<output_move> moves = output_moves(place.job.key);
    for (const output_move& move : moves)
        if (const int refusal = place.lib.replace_refusal(move.lib_name); refusal != 0)
            throw io_failure("rename", place.lib.path_of(move.lib_name), refusal);
    try {
        for (output_move& move : moves) {
            if (time_at(place.lib.fd(), move.lib_name).exists) {
                place.lib.move(move.lib_name, place.work, move.aside_name);
                move.moved_aside = true;
            }
        }
        for (output_move& move : moves) {
            place.work.move(move.work_name, place.lib, move.lib_name);
            move.moved_in = true;
        }
    } catch (const io_failure&) {
        put_back(place, moves);
        throw;
    }
}

// The record of this run: the block the plan gives for the key, the inputs and NJOY of the
// status, and the outputs as they stand in the work folder.
material_manifest manifest_of(const run_place& place, const job_status& status, int neutron_fd,
                              int photo_fd)
{
    const job_arguments& job = place.job;
    const planned_block block = planned_block_of(place.log, job.key);
    material_manifest m;
    m.key = job.key;
    m.label = block.label;
    m.mat = block.matn;
    m.deck = job.deck;
    m.deck_sha256 = status.inputs.deck;
    m.tapes = {tape_record(20, job.neutron, neutron_fd, status.inputs.neutron, block.matn),
               tape_record(40, job.photo, photo_fd, status.inputs.photo, 0)};
    m.njoy = status.njoy;
    m.njoy_version = status.njoy_version;
    m.host = host_text();
    m.started = status.started;
    m.ended = wall_seconds();
    for (const output_tape& output : output_tapes()) {
        lib_file file = output_file(job.key, output);
        m.outputs.push_back(output_record(place.work, file.work_name, std::move(file.lib_name)));
    }
    return m;
}

void keep_logs(const run_place& place)
{
    const std::string& key = place.job.key;
    if (present(time_at(place.work.fd(), "output"), "fstatat", place.work.path_of("output")))
        place.work.move("output", place.log, key + ".output");
    place.work.move("terminal", place.log, key + ".log");
}

run_class deck_changed(std::string message) { return {class_names::deck_changed(), {}, std::move(message)}; }

// The deck, read once through one descriptor into bytes: a regular file of this user's whose
// SHA-256 is the plan's, or the class that says why not.
run_class read_planned_deck(const job_arguments& job, std::string& bytes)
{
    const sys::open_result opened = sys::open_to_look_at(job.deck.c_str());
    if (opened.error == ENOENT)
        return deck_changed("it is gone");
    if (opened.fd < 0)
        throw io_failure("open", job.deck, opened.error);
    const sys::owned_fd deck(opened.fd);
    const sys::file_status found = sys::status(deck.get());
    if (found.error != 0)
        throw io_failure("fstat", job.deck, found.error);
    if (!found.regular())
        return deck_changed("it is no longer a regular file");
    if (found.owner != sys::effective_user())
        return deck_changed("it belongs to the user of uid " + std::to_string(found.owner) +
                            ", not to the run's");
    sha256 digest;
    char buffer[8192];
    for (;;) {
        const sys::io_result got = sys::read(deck.get(), buffer, sizeof buffer);
        if (got.error != 0)
            throw io_failure("read", job.deck, got.error);
        if (got.bytes == 0)
            break;
        if (bytes.size() + got.bytes > most_deck_bytes)
            return deck_changed("it is longer than any deck");
        bytes.append(buffer, got.bytes);
        digest.add(buffer, got.bytes);
    }
    if (digest.finish() != job.planned.deck_sha256)
        return deck_changed("its SHA-256 is not that of the deck planned");
    return {};
}

// A tape opened for NJOY: the descriptor of the file the plan found, or why there is none.
struct checked_tape {
    sys::owned_fd fd;
    run_class wrong;  // no name when fd is the planned file
};

checked_tape open_planned_tape(const std::string& path, const file_identity& planned)
{
    const sys::open_result opened = sys::open_to_look_at(path.c_str());
    if (opened.error == ENOENT)
        return {sys::owned_fd(), {class_names::tape_missing(path), {}, {}}};
    if (opened.fd < 0)
        throw io_failure("open", path, opened.error);
    sys::owned_fd tape(opened.fd);
    const sys::file_status found = sys::status(tape.get());
    if (found.error != 0)
        throw io_failure("fstat", path, found.error);
    if (found.regular() && identity_of(found) == planned)
        return {std::move(tape), {}};
    const std::string now = found.regular() ? identity_text(identity_of(found)) : "no regular file";
    return {sys::owned_fd(),
            {class_names::tape_changed(path), {},
             "planned as " + identity_text(planned) + " (device:inode:size:mtime:ctime), now " + now}};
}

// The link name in the work folder to the tape's descriptor, which NJOY inherits.
void link_descriptor(const folder& work, const char* name, int fd)
{
    char target[32] = "/proc/self/fd/";  // the rest of it is zeros: the number ends it
    std::to_chars(target + std::strlen(target), target + sizeof target - 1, fd);
    if (const int error = sys::keep_across_exec(fd); error != 0)
        throw io_failure("fcntl", work.path_of(name), error);
    if (const int error = sys::make_link_at(target, work.fd(), name); error != 0)
        throw io_failure("symlink", work.path_of(name), error);
}

// The deck's checked bytes as a file of the work folder, open for NJOY's standard input.
sys::owned_fd deck_copy_in(const folder& work, std::string_view bytes)
{
    work.write_whole(deck_copy, bytes);
    const sys::open_result opened = sys::open_at(work.fd(), std::string(deck_copy).c_str(), O_RDONLY);
    if (opened.fd < 0)
        throw io_failure("open", work.path_of(deck_copy), opened.error);
    return sys::owned_fd(opened.fd);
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

// The outputs checked against the deck and the neutron tape's head of the deck's MAT.
run_class checked_outputs(std::string_view deck_bytes, const checked_tape& neutron,
                          const job_arguments& job, const folder& work, std::string_view xsdir)
{
    const std::optional<deck_facts> deck = facts_of_deck(deck_bytes);
    if (!deck)
        return {class_names::output_suspect("deck"), {}, "the deck has no matxsr material line before stop"};
    tape_failure unnamed;
    const std::vector<tape_material> materials =
        materials_of_tape(neutron.fd.get(), job.neutron, unnamed);
    const auto head = std::find_if(materials.begin(), materials.end(),
                                   [&](const tape_material& m) { return m.mat == deck->mat; });
    if (head == materials.end())
        return {class_names::output_suspect("ACE ZAID"), {},
                "the neutron tape has no head of MAT " + std::to_string(deck->mat)};
    return check_outputs(work, first_line(xsdir),
                         expected_outputs(*deck, head->za, head->awr));
}

// What NJOY is to read, each checked against the plan: the deck's bytes and the tapes open.
struct checked_inputs {
    std::string deck_bytes;
    checked_tape neutron;
    checked_tape photo;
    run_class wrong;  // no name when all three are the planned files
};

checked_inputs refused(run_class wrong)
{
    checked_inputs in;
    in.wrong = std::move(wrong);
    return in;
}

checked_inputs open_checked_inputs(const job_arguments& job)
{
    std::string deck_bytes;
    if (run_class wrong = read_planned_deck(job, deck_bytes); !wrong.name.empty())
        return refused(std::move(wrong));
    checked_tape neutron = open_planned_tape(job.neutron, job.planned.neutron);
    if (!neutron.wrong.name.empty())
        return refused(std::move(neutron.wrong));
    checked_tape photo = open_planned_tape(job.photo, job.planned.photo);
    run_class wrong = photo.wrong;
    return {std::move(deck_bytes), std::move(neutron), std::move(photo), std::move(wrong)};
}

// A running NJOY: its process, the read end of the pipe its terminal output goes into, and
// when it started.
struct started_njoy {
    pid_t pid;
    sys::owned_fd output;
    double start;
};

// NJOY started in the work folder on the deck, writing into a pipe whose write end is
// closed here whether or not NJOY started.
started_njoy start_njoy_on_pipe(const job_arguments& job, const folder& work, int deck_fd)
{
    const sys::pipe_ends output = sys::make_pipe();
    if (output.error != 0)
        throw io_failure("pipe", job.njoy, output.error);
    started_njoy njoy{-1, sys::owned_fd(output.read), steady_seconds()};
    try {
        njoy.pid = start_njoy(job, work.fd(), deck_fd, output.write);
    } catch (const io_failure&) {
        static_cast<void>(sys::close(output.write));
        throw;
    }
    static_cast<void>(sys::close(output.write));
    return njoy;
}

// What the status file tells of NJOY's run, and its logs kept in log/; its class.
run_class record_njoy_run(const run_place& in_work, const started_njoy& njoy, const njoy_end& end,
                          njoy_terminal& terminal, const njoy_watch& watch, job_status& status,
                          hash_cache& cache)
{
    status.njoy_seconds = steady_seconds() - njoy.start;
    status.peak_memory_bytes = end.peak_memory_bytes;
    terminal.finish();
    status.njoy = njoy_identity_of(in_work.job.njoy, watch.mapped(), cache);
    status.njoy_version = njoy_version_of(in_work.work.read_text("terminal", most_version_bytes));
    keep_logs(in_work);
    status.njoy_warnings = keep_messages(in_work);
    return terminal.watch().class_of(end, missing_outputs(in_work.work));
}

// The outputs of a run that ended well, with tape28's directory line filled in, checked and
// moved into lib/; none, or the class that says why not.
std::optional<run_class> check_and_move_outputs(const run_place& in_work, const checked_inputs& in,
                                 const job_status& status)
{
    const job_arguments& job = in_work.job;
    const folder& work = in_work.work;
    const std::string xsdir = filled_xsdir(work.read_text(xsdir_output.tape, most_tape28_bytes), job.key);
    if (xsdir.empty())
        return run_class{class_names::output_missing(xsdir_output.tape), {}, "no 'filename route' in its directory line"};
    if (run_class checked = checked_outputs(in.deck_bytes, in.neutron, job, work, xsdir); !checked.ok())
        return checked;
    work.write_whole(output_file(job.key, xsdir_output).work_name, xsdir);
    move_outputs(in_work, manifest_of(in_work, status, in.neutron.fd.get(), in.photo.fd.get()));
    return std::nullopt;
}

run_class run_in_work_folder(const run_place& place, job_status& status, hash_cache& cache)
{
    const job_arguments& job = place.job;
    const checked_inputs in = open_checked_inputs(job);
    if (!in.wrong.name.empty())
        return in.wrong;
    // What NJOY reads: the deck's checked bytes and the checked tapes' descriptors.
    status.inputs = {digest_text(job.planned.deck_sha256), cache.digest_of_open(in.neutron.fd.get()),
                     cache.digest_of_open(in.photo.fd.get())};
    const folder work = place.work.fresh_sub(job.key);
    const run_place in_work{job, place.lib, place.log, work};
    link_descriptor(work, "tape20", in.neutron.fd.get());
    link_descriptor(work, "tape40", in.photo.fd.get());
    const sys::owned_fd deck = deck_copy_in(work, in.deck_bytes);
    const sys::owned_fd log(work.create("terminal"));
    const started_njoy njoy = start_njoy_on_pipe(job, work, deck.get());
    njoy_terminal terminal(log.get(), work.path_of("terminal"));
    njoy_watch watch(njoy.pid);
    const njoy_end end = wait_for(njoy.pid, job, njoy.start, terminal, njoy.output.get(), watch);
    run_class result = record_njoy_run(in_work, njoy, end, terminal, watch, status, cache);
    if (!result.ok())
        return result;
    if (std::optional<run_class> wrong = check_and_move_outputs(in_work, in, status))
        return std::move(*wrong);
    place.work.remove_tree(job.key);
    return result;
}

run_class first_check(const job_arguments& job)
{
    const std::string* const tapes[] = {&job.neutron, &job.photo};
    const auto missing = std::find_if(std::begin(tapes), std::end(tapes),
                                      [](const std::string* tape) { return !present(time_of(*tape), "fstatat", *tape); });
    if (missing != std::end(tapes))
        return {class_names::tape_missing(**missing), {}, {}};
    const int error = sys::may_execute(job.njoy.c_str());
    if (error == EACCES || error == ENOENT || error == ENOTDIR || error == EPERM)
        return {class_names::njoy_missing(job.njoy), {}, {}};
    if (error != 0)
        throw io_failure("access", job.njoy, error);
    return {};
}

// The class of the run, or nothing when lib/ is current and a status says so; log/KEY.started
// first, and lib/, log/ and work/ narrowed where others could write them.
std::optional<run_class> run_unless_current(const run_place& place, job_status& status)
{
    const job_arguments& job = place.job;
    place.log.write_whole(job.key + std::string(started_suffix), {});
    // A folder another user could write may hold outputs of theirs: the job runs anew.
    const bool narrowed = (static_cast<int>(place.lib.narrow()) |
                           static_cast<int>(place.log.narrow()) |
                           static_cast<int>(place.work.narrow())) != 0;
    hash_cache cache = hash_cache::load(place.log);
    const std::string planned_deck = digest_text(job.planned.deck_sha256);
    // Current by content, with the deck as planned: the outputs, the manifest and the status
    // stay as they are, so that ninja (restat) sees nothing changed.
    if (!narrowed && cache.digest_of(job.deck) == planned_deck &&
        current_by_content(job.key, inputs_now(planned_deck, job.neutron, job.photo, cache),
                           job.njoy, cache, place.lib, place.log))
        return std::nullopt;
    place.log.remove(job.key + std::string(status_suffix));
    const run_class checked = first_check(job);
    return checked.name.empty() ? run_in_work_folder(place, status, cache) : checked;
}

// Once log/ is open, a failed call of the job's own is its class: written to the status file
// when that write still works, and the job's exit status is 12 either way.
int run_job(const job_arguments& job)
{
    const double start = steady_seconds();
    job_status status;
    status.started = wall_seconds();
    const folder base = folder::open(job.folder);
    const folder lib = base.sub("lib");
    const folder log = base.sub("log");
    const folder work = base.sub("work", 0700);
    const run_place place{job, lib, log, work};
    if (!take_key_lock(work.fd(), job.key)) {
        status.result = {class_names::running_elsewhere(), {}, "another job of the key holds work/." + job.key + ".lock"};
        write_status(place.log, job.key, status);
        say("njdeck: " + job.key + ": " + status.result.line());
        return exit_failed;
    }
    try {
        std::optional<run_class> result = run_unless_current(place, status);
        if (!result)
            return exit_ok;
        status.result = std::move(*result);
    } catch (const io_failure& failure) {
        say("njdeck --njoy-run: " + job.key + ": " + failure.what());
        status.result = {class_names::own_failure(failure.what()), {}, {}};
    }
    status.ended = wall_seconds();
    status.job_seconds = steady_seconds() - start;
    write_status(place.log, job.key, status);
    if (status.result.ok())
        return exit_ok;
    if (status.result.own_failure())
        return exit_own_failure;
    say("njdeck: " + job.key + ": " + status.result.line() + " (log/" + job.key + ".log)");
    return exit_failed;
}

}  // namespace

void run_njoy_job(std::span<const char* const> arguments)
{
    sys::hold_signals(job_signals());
    job_arguments job;
    if (const std::string wrong = parse_job_arguments(arguments, job); !wrong.empty()) {
        say("njdeck --njoy-run: " + wrong);
        sys::end_at_once(exit_own_failure);
    }
    if (const std::string fault = run_folder_fault(job.folder); !fault.empty()) {
        say("njdeck --njoy-run: " + job.key + ": the folder " + job.folder + " is not yours alone: " +
            fault);
        sys::end_at_once(exit_own_failure);
    }
    make_nothing_wide();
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
