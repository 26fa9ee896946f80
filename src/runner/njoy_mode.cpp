// njdeck --njoy.
#include "runner/njoy_mode.h"

#include "deck/make_deck.h"
#include "deck/tape_check.h"
#include "recio/sys.h"
#include "recio/sys_process.h"
#include "report/diagnostics.h"
#include "report/signal_names.h"
#include "runner/children.h"
#include "runner/content_check.h"
#include "runner/lib_outputs.h"
#include "runner/machine_capacity.h"
#include "runner/ninja_run.h"
#include "runner/njoy_job.h"
#include "runner/output_checks.h"
#include "runner/programs.h"
#include "runner/run_folder.h"
#include "runner/runner_failure.h"
#include "runner/safe_folder.h"
#include "runner/say.h"
#include "runner/shell_words.h"
#include "runner/slurm_mode.h"
#include "runner/summary.h"
#include "tapes/resonance_lines.h"
#include "tapes/tape_index.h"

#include <algorithm>
#include <map>
#include <fcntl.h>

namespace njdeck {
namespace {

constexpr std::string_view build_file = "build.ninja";
constexpr int own_failure_status = 12;

// The table's reason for a block without its tape of a kind.
std::string why_no_tape(std::string_view what, std::int32_t mat, missing_tape why)
{
    const std::string kind(what);
    if (why == missing_tape::another_element)
        return "the " + kind + " tape of MAT " + std::to_string(mat) + " is another element's";
    return (why == missing_tape::on_several ? "more than one " : "no ") + kind +
           " tape holds MAT " + std::to_string(mat);
}

std::vector<std::string> summary_command(const plan_setup& setup)
{
    return {setup.program, std::string(summary_switch), setup.folder};
}

std::vector<std::string> ninja_command(const std::string& ninja, unsigned jobs)
{
    // "-k 0" lets ninja go on after any number of failed jobs. The target is jobs, not the default
    // summary, because decks_done calls summarize itself. The build file's name is relative, so
    // ninja has to start in the run's folder.
    return {ninja, "-f", std::string(build_file), "-k", "0", "-j", std::to_string(jobs), "jobs"};
}

std::uint64_t largest_memory(std::span<const planned_job> jobs)
{
    // Stays 0 when there are no jobs.
    std::uint64_t most = 0;
    for (const planned_job& job : jobs)
        most = std::max(most, job.memory_bytes);
    return most;
}

std::string stopped_line(int signal_number)
{
    return "The run was stopped by signal " + std::string(signal_name(signal_number)) +
           "; lib/ holds only whole files, and the table shows the NJOY runs that finished.";
}

// The identity of the file the path names now; all zeros, which no file has, when it cannot
// be looked at (the job then finds the file changed or missing).
file_identity identity_at(const std::string& path)
{
    const sys::file_status found = sys::status_of_path(path.c_str());
    return found.error == 0 ? identity_of(found) : file_identity{};
}

// The MF 2 lines of the neutron tape's directory, which the plan orders the runs by; none when
// the tape cannot be opened as a regular file or its directory read.
std::optional<std::uint64_t> resonance_lines_at(const std::string& path)
{
    const sys::open_result opened =
        sys::open_at(sys::working_folder, path.c_str(), O_RDONLY | O_NONBLOCK);
    if (opened.fd < 0)
        return std::nullopt;
    const sys::owned_fd tape(opened.fd);
    std::vector<char> buffer(std::size_t{64} << 10);
    return sys::status(tape.get()).regular() ? resonance_lines(tape.get(), buffer) : std::nullopt;
}

// Warns that the block's material is not processed, and why; the table gives the reason.
void refuse(planned_block& block, const std::string& why, std::string reason)
{
    report_warning(diag::not_processed, block.record,
                   {{"{key}", block.key, true}, {"{why}", why, true}});
    block.not_processed = std::move(reason);
}

// Warns of each processed block whose ACE file gets the ZAID of an earlier block's, before
// any NJOY run: acer gives the ZAID of the neutron tape's ZA.
void warn_shared_zaids(std::span<const planned_block> blocks)
{
    std::map<int, const planned_block*> first_of_za;
    for (const planned_block& block : blocks) {
        if (!block.processed())
            continue;
        const auto [first, added] = first_of_za.emplace(block.za, &block);
        if (!added)
            report_warning(diag::shared_zaid, block.record,
                           {{"{zaid}", zaid_of(block.za), true},
                            {"{key}", block.key, true},
                            {"{other}", first->second->key, true}});
    }
}

// A blank would split the key's lib/xsdir line, whose fields are split on blanks, and ninja
// cannot escape a |.
bool key_fits_the_plan(std::string_view key)
{
    return plan_can_hold(key) && key.find(' ') == std::string_view::npos;
}

// Outputs in lib/ that another user could have changed are no one's to trust: those of a lib/
// that was narrowed, and any its group or others can write. They are removed, so that ninja
// and the job both take their materials as not current.
void distrust_outputs(const folder& lib, std::span<const planned_block> blocks, bool all)
{
    for (const planned_block& block : blocks) {
        if (!block.processed())
            continue;
        for (const output_tape& output : output_tapes()) {
            const std::string name = lib_name(block.key, output);
            const sys::file_status st = sys::status_at(lib.fd(), name.c_str());
            if (st.error == 0 && (all || (st.mode & 022) != 0))
                lib.remove(name);
        }
    }
}

// ninja's own files, but for one of this user's own regular files, are removed before it
// runs: a link there would have ninja write where it points, and a FIFO would hang the run.
// Both were only plantable while the folder was open to others.
void clear_foreign_ninja_files(const folder& here)
{
    for (const char* name : {".ninja_log", ".ninja_deps"}) {
        const sys::file_status st = sys::status_at(here.fd(), name);
        if (st.error == 0 && (!st.regular() || st.owner != sys::effective_user() || st.links != 1))
            here.remove(name);
    }
}

// Diagnostic 78 for an NJOY that find_program does not find: the name NJOY is set to, and
// why it is no program, where it is set.
[[noreturn]] void no_njoy()
{
    const std::optional<std::string_view> why = why_njoy_is_no_program();
    if (!why)
        raise_unlocated(diag::njoy_needs,
                        {{"{what}", "NJOY"},
                         {"{how}", "build NJOY2016 and set NJOY=/path/to/njoy, or put njoy on "
                                   "the PATH"}});
    const std::string how = "NJOY is set to " + njoy_name() + ", which " + std::string(*why) +
                            "; set it to the path of NJOY2016's program";
    raise_unlocated(diag::njoy_needs, {{"{what}", "NJOY"}, {"{how}", how, true}});
}

// NJOY's absolute path, or diagnostic 78. A relative $NJOY is taken from the current folder,
// whose getcwd fails when the folder has been removed: that ends as the run's own calls do.
std::string njoy_program(runner_failure& failure)
{
    std::optional<std::string> njoy;
    try {
        njoy = find_program(njoy_name());
    } catch (const io_failure& failed) {
        failure.raise(failed);
    }
    if (!njoy)
        no_njoy();
    return *njoy;
}

}  // namespace

njoy_run::njoy_run(const njoy_options& options, const tape_index& tapes,
                   std::span<const std::string> tape_folders)
    : options_(options), tapes_(tapes)
{
    const std::string njoy = njoy_program(failure_);
    check_slurm_commands(options);
    if (!options.plan_only && !options.slurm) {
        const std::optional<std::string> ninja = find_program("ninja");
        if (!ninja)
            raise_unlocated(diag::njoy_needs,
                            {{"{what}", "ninja"},
                             {"{how}", "install it (Debian: apt-get install ninja-build), or give "
                                       "--plan and run ninja yourself"}});
        ninja_ = *ninja;
    }
    try {
        setup_ = {own_program(), njoy, current_folder(), options.timeout_seconds};
        check_run_places(setup_.folder, setup_.njoy, setup_.program);
        for (const std::string& tape_folder : tape_folders)
            warn_of_open_tape_folder(tape_folder);
        take_run_lock(setup_.folder);
    } catch (const io_failure& failure) {
        failure_.raise(failure);
    }
    if (options.slurm && !options.plan_only)
        refuse_while_earlier_submissions_run(setup_.folder);
}

void njoy_run::find_tapes(planned_block& planned, const material_block& block)
{
    const block_tapes found = find_block_tapes(block, tapes_);
    if (found.neutron == nullptr) {
        planned.not_processed = why_no_tape("neutron", block.matn, found.neutron_missing);
        return;
    }
    if (found.photo_atomic == nullptr) {
        planned.not_processed = why_no_tape("photo-atomic", block.matg, found.photo_atomic_missing);
        return;
    }
    if (found.unreadable != nullptr) {
        planned.not_processed = "NJOY cannot read the tape " + found.unreadable->path + " as it stands";
        return;
    }
    planned.neutron = found.neutron->path;
    planned.photo = found.photo_atomic->path;
    planned.tape_bytes = found.neutron->file_bytes + found.photo_atomic->file_bytes;
    planned.za = found.neutron->za;
    planned.resonance_lines = resonance_lines_at(planned.neutron);
    planned.inputs.neutron = identity_at(planned.neutron);
    planned.inputs.photo = identity_at(planned.photo);
    for (const std::string* path : {&planned.neutron, &planned.photo}) {
        if (!plan_can_hold(*path)) {
            refuse(planned, "the tape " + *path + " has a | or a line end in its name, which "
                            "build.ninja cannot hold", "a tape's name holds a | or a line end");
            return;
        }
    }
    for (const std::string* path : {&planned.neutron, &planned.photo})
        if (tapes_looked_at_.insert(*path).second)
            warn_of_open_tape(*path);
}

void njoy_run::deck_done(const material_block& block, std::uint64_t key_record,
                         const deck_writer& writer)
{
    planned_block b;
    b.key = stripped(block.matkey);
    b.label = stripped(block.matlabel);
    b.matn = block.matn;
    b.matg = block.matg;
    b.nsigz = block.nsigz;
    b.record = key_record;
    b.deck = setup_.folder + "/" + b.key + std::string(deck_suffix);
    // A refused deck was not written: the writer's digest is another deck's.
    if (writer.refusal().empty()) {
        b.inputs.deck_sha256 = writer.digest();
        b.inputs.deck = identity_at(b.deck);
    }
    const auto same_deck = std::find_if(blocks_.begin(), blocks_.end(),
                                        [&](const planned_block& other) { return other.key == b.key; });
    if (!is_plain_file_key(b.key)) {
        refuse(b, "its key is no plain file name for lib/ and log/ (it holds / or a control "
                  "character, is . or .., or begins with - or .)", "the key is no plain file name");
    } else if (!key_fits_the_plan(b.key)) {
        refuse(b, "its key holds a | or a blank, which build.ninja or lib/xsdir cannot hold",
               "the key holds a | or a blank");
    } else if (const std::string_view refusal = writer.refusal(); !refusal.empty()) {
        refuse(b, "its deck " + b.key + std::string(deck_suffix) + " " + std::string(refusal) +
                      "; the deck is not written", "its deck " + std::string(refusal));
    } else if (same_deck != blocks_.end()) {
        refuse(b, "its deck " + b.key + std::string(deck_suffix) + " is also that of the block of record " +
                      std::to_string(same_deck->record) + ", so neither block's material is processed",
               "its deck is also that of record " + std::to_string(same_deck->record));
        if (same_deck->processed())
            same_deck->not_processed = "its deck was replaced by the block of record " +
                                       std::to_string(b.record);
    } else {
        find_tapes(b, block);
    }
    blocks_.push_back(std::move(b));
}

unsigned njoy_run::parallel_runs(std::span<const planned_job> jobs) const
{
    return options_.jobs != 0 ? options_.jobs : default_jobs(largest_memory(jobs));
}

std::vector<planned_job> njoy_run::write_plan() const
{
    warn_shared_zaids(blocks_);
    make_nothing_wide();
    try {
        const folder here = folder::open(setup_.folder);
        constexpr std::string_view after = "the materials of the list are run again";
        bool narrowed = false;
        const folder log = run_sub(here, "log", 0755, after, narrowed);
        const folder lib = run_sub(here, "lib", 0755, after, narrowed);
        static_cast<void>(run_sub(here, "work", 0700, after, narrowed));
        distrust_outputs(lib, blocks_, narrowed);
        std::vector<planned_job> jobs = plan_jobs(blocks_, setup_);
        settle_current(jobs, blocks_, setup_, lib, log);
        log.write_whole(plan_table_name, plan_table_text(blocks_, setup_, exit_status_so_far()));
        here.write_whole(build_file,
                         build_ninja_text(jobs, blocks_, setup_, summary_command(setup_),
                                          parallel_runs(jobs)));
        if (!options_.plan_only && !options_.slurm)
            clear_foreign_ninja_files(here);
        return jobs;
    } catch (const io_failure& failure) {
        failure_.raise(failure);
    }
}

std::optional<slurm_files> njoy_run::write_slurm_plan(std::span<const planned_job> jobs) const
{
    if (!options_.slurm)
        return std::nullopt;
    try {
        return write_slurm_run(jobs, setup_, options_);
    } catch (const io_failure& failure) {
        failure_.raise(failure);
    }
}

void njoy_run::decks_done()
{
    const std::vector<planned_job> jobs = write_plan();
    const std::optional<slurm_files> slurm = write_slurm_plan(jobs);
    // --plan: the run ends with the plan's files written, nothing run.
    if (options_.plan_only)
        end_run();
    ninja_end ran;
    try {
        ran = slurm ? run_on_slurm(*slurm) : run_ninja(ninja_command(ninja_, parallel_runs(jobs)));
    } catch (const io_failure& failure) {
        failure_.raise(failure);
    }
    // A job ends with 0 or 8 (its status file says which), or with 12 when a call of its
    // own failed: ninja (or Slurm) then says it failed, also when its status file could not
    // be written.
    if (ran.stop_signal == 0 && ran.status != 0)
        raise_exit_status(own_failure_status);
    raise_exit_status(summarize(setup_.folder, failure_));
    int stop_signal = ran.stop_signal;
    if (stop_signal == 0)
        stop_signal = take_pending_stop();
    if (stop_signal != 0) {
        const std::string line = stopped_line(stop_signal);
        const std::string_view lines[] = {line};
        end_process(lines, stop_signal);
    }
    end_run();
}

std::size_t njoy_run::failure_context(diag number, int unit, char* out,
                                      std::size_t out_size) const
{
    return failure_.compose_line(number, unit, out, out_size);
}

void run_runner_mode(int argc, char** argv)
{
    if (argc < 2)
        return;
    const std::string_view mode = argv[1];
    if (mode != njoy_run_switch && mode != summary_switch)
        return;
    // The process ends in this call, so the lines live as long as it does.
    runner_end_lines lines;
    set_end_lines(lines);
    const std::span<const char* const> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    if (mode == njoy_run_switch)
        run_njoy_job(rest);
    if (rest.size() != 1 || rest.front()[0] != '/') {
        say("njdeck --njoy-summary: give the run's folder, absolute");
        sys::end_at_once(12);
    }
    refuse_unsafe_run_folder(rest.front());
    make_nothing_wide();
    raise_exit_status(summarize(rest.front(), lines.failure));
    end_run();
}

}  // namespace njdeck
