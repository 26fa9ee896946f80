// Whole --njoy runs against the folders around them, as another local user could leave them:
// - a run folder that others could write, or another user's, is refused before any deck is
//   written, by the run, the per-deck job and the summary; so is a run folder, NJOY or njdeck
//   whose path build.ninja cannot hold;
// - a folder above, NJOY or its folder, a --tapes folder or a tape that others can write is
//   warned of, and the run goes on;
// - the run's folders and files never take group or other write from the umask; a folder of
//   the run's that was wide is narrowed, and the outputs in it are not trusted;
// - one run per folder, one job per key; a file system that cannot lock is warned of;
// - ninja's log and deps planted as a link or a FIFO neither lead ninja nor hang the run;
// - keys and tapes that build.ninja cannot hold are not processed, the others are planned;
// - the walk of tape folders that hold far more than tapes.
// The tests with another user need root and skip otherwise.
#include "support/child_process.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string h1_block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\n\n";
}

// A tape that is its TPID line and head alone: enough for the index, which is all a planning
// run reads.
std::string head_tape(int mat, const char* za, int nsub)
{
    char third[80];
    std::snprintf(third, sizeof third, " 1.000000+0 2.000000+7          0          0%11d          8",
                  nsub);
    return endf_line(" a tape of its head alone", 1, 0, 0) +
           endf_line(std::string(za) + " 9.991673-1          0          0          0          5",
                     mat, 1, 451) +
           endf_line(" 0.000000+0 0.000000+0          0          0          0          6", mat, 1,
                     451) +
           endf_line(third, mat, 1, 451) + endf_line("", mat, 0, 0) + endf_line("", 0, 0, 0) +
           endf_line("", -1, 0, 0);
}

void make_folder(const std::string& path, mode_t mode)
{
    fs::create_directory(path);
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// A run folder with the mode given (not the umask's), H-1's two tapes as heads, and an NJOY
// that takes its deck and sleeps $NJOY_SLEEP seconds, in a folder of mode 0755 that only
// the tests' user can write.
struct njoy_place {
    scratch_folder scratch;
    std::string top = scratch.path();
    std::string run = top + "/run";
    std::string tapes = top + "/tapes";
    std::string neutron = tapes + "/h1.endf";
    std::string photo = tapes + "/h.endf";
    std::string bin = top + "/bin";
    std::string njoy = bin + "/njoy";
    std::string input = h1_block("125") + "EOF\n";

    explicit njoy_place(mode_t run_mode = 0755)
    {
        ::chmod(top.c_str(), 0755);
        make_folder(run, run_mode);
        make_folder(tapes, 0755);
        write_file(neutron, head_tape(125, " 1.001000+3", 10));
        write_file(photo, head_tape(100, " 1.000000+3", 3));
        make_folder(bin, 0755);
        write_file(njoy, "#!/bin/sh\ncat >/dev/null\nexec sleep \"${NJOY_SLEEP:-0}\"\n");
        ::chmod(njoy.c_str(), 0755);
        for (const std::string* file : {&neutron, &photo})
            ::chmod(file->c_str(), 0644);
    }

    child_options options(std::vector<std::string> args) const
    {
        child_options o;
        o.args = {"--njoy", "--tapes", tapes};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.settings = {"NJOY=" + njoy};
        o.folder = run;
        return o;
    }

    child_outcome njdeck(std::vector<std::string> args,
                         std::function<bool()> before_exec = {}) const
    {
        child_options o = options(std::move(args));
        o.before_exec = std::move(before_exec);
        return run_child(NJDECK_BINARY, o, feed_bytes(input));
    }

    // The per-deck job of the key 125 as the plan gives it, from the first row of
    // slurm/manifest.tsv (the key, then the job's words, TAB-separated) of a planning run;
    // the words after njdeck itself.
    std::vector<std::string> job_args() const
    {
        const child_outcome planned = njdeck({"--plan", "--slurm"});
        EXPECT_EQ(0, planned.status) << planned.err;
        const std::string manifest = read_file(run + "/slurm/manifest.tsv");
        std::vector<std::string> words;
        std::string_view row(manifest);
        row = row.substr(0, row.find('\n'));
        for (std::size_t tab = row.find('\t'); tab != std::string_view::npos; tab = row.find('\t')) {
            row.remove_prefix(tab + 1);
            words.emplace_back(row.substr(0, row.find('\t')));
        }
        if (!words.empty())
            words.erase(words.begin());
        return words;
    }
};

std::string refusal(const std::string& folder, std::string_view why)
{
    return "--njoy cannot run with the folder " + folder + ": " + std::string(why) + "; chmod go-w " +
           folder + " if it is yours, or run in a folder of your own.\n";
}

// The run, the job and the summary each refuse; nothing is written, and what bob planted
// is not followed.
TEST(RunFolder, OneThatOthersCouldWriteOrAnotherUsersIsRefusedBeforeAnyDeck)
{
    const test_user bob("njdeck-bob");
    struct row {
        const char* what;
        mode_t mode;
        bool bobs;  // the folder is bob's
        const char* why;
    };
    const row rows[] = {
        {"everyone may write it", 0777, false, "its group or other users can write it"},
        {"its group may write it", 0770, false, "its group or other users can write it"},
        {"sticky, everyone may write it", 01777, false, "its group or other users can write it"},
        {"bob's own", 0755, true, "it belongs to another user"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.bobs && !bob)
            continue;
        const njoy_place place;
        const std::vector<std::string> job_args = place.job_args();
        ::chmod(place.run.c_str(), r.mode);
        const std::string elsewhere = place.top + "/elsewhere";
        make_folder(elsewhere, 0777);
        if (bob && r.bobs) {
            ASSERT_EQ(0, ::chown(place.run.c_str(), bob->uid, bob->gid));
        }
        // Where bob can rename in the folder, he has put links in slurm/'s and build.ninja's
        // places.
        if (bob && (r.bobs || (r.mode & 01002) == 002)) {
            ASSERT_TRUE(as_user(*bob, [&] {
                const auto swap = [&](const std::string& name, const std::string& target) {
                    const std::string path = place.run + "/" + name;
                    return ::rename(path.c_str(), (path + ".aside").c_str()) == 0 &&
                           ::symlink(target.c_str(), path.c_str()) == 0;
                };
                return swap("slurm", elsewhere) && swap("build.ninja", elsewhere + "/build");
            }));
        }
        const std::vector<std::string> before = names_in(place.run);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--plan"}, std::vector<std::string>{}}) {
            const child_outcome run = place.njdeck(args);
            EXPECT_EQ(8, run.status);
            EXPECT_EQ(refusal(place.run, r.why), run.err);
        }
        child_options summary;
        summary.args = {"--njoy-summary", place.run};
        const child_outcome summarized = run_child(NJDECK_BINARY, summary);
        EXPECT_EQ(8, summarized.status);
        EXPECT_EQ(refusal(place.run, r.why), summarized.err);
        child_options job;
        job.args = job_args;
        const child_outcome jobbed = run_child(NJDECK_BINARY, job);
        EXPECT_EQ(12, jobbed.status);
        EXPECT_EQ("njdeck --njoy-run: 125: the folder " + place.run + " is not yours alone: " + r.why + "\n",
                  jobbed.err);
        EXPECT_EQ(before, names_in(place.run));
        EXPECT_TRUE(names_in(elsewhere).empty());
    }
}

// A run folder removed before the run starts ends the run with diagnostic 22 for its getcwd,
// before any deck, whether NJOY is given by an absolute path or relative to that folder.
TEST(RunFolder, OneRemovedBeforeTheRunEndsItWithTheFailedCall)
{
    const njoy_place place;
    const auto run_in_removed_folder = [&](const std::string& njoy) {
        make_folder(place.run, 0755);
        child_options o = place.options({"--plan"});
        o.settings = {"NJOY=" + njoy};
        o.before_exec = [&] { return ::rmdir(place.run.c_str()) == 0; };
        return run_child(NJDECK_BINARY, o, feed_bytes(place.input));
    };
    const child_outcome absolute = run_in_removed_folder(place.njoy);
    EXPECT_EQ(12, absolute.status) << absolute.err;
    EXPECT_NE(std::string::npos, absolute.err.find("system call=getcwd, errno=2")) << absolute.err;
    const child_outcome relative = run_in_removed_folder("./bin/njoy");
    EXPECT_EQ(12, relative.status) << relative.err;
    EXPECT_EQ(absolute.err, relative.err);
}

TEST(RunFolder, APathThatBuildNinjaCannotHoldIsRefused)
{
    const njoy_place place;
    const std::string piped = place.top + "/a|b";
    make_folder(piped, 0755);
    child_options in_piped = place.options({"--plan"});
    in_piped.folder = piped;
    const child_outcome folder_run = run_child(NJDECK_BINARY, in_piped, feed_bytes(place.input));
    EXPECT_EQ(8, folder_run.status);
    EXPECT_EQ("--njoy cannot run with the folder " + piped + ": its path holds a | or a line end, "
              "which build.ninja cannot hold; run in a folder whose path holds neither.\n",
              folder_run.err);

    const std::string bin = place.top + "/b|in";
    make_folder(bin, 0755);
    fs::copy_file(place.njoy, bin + "/njoy");
    fs::copy_file(NJDECK_BINARY, bin + "/njdeck");
    child_options njoy_piped = place.options({"--plan"});
    njoy_piped.settings = {"NJOY=" + bin + "/njoy"};
    const child_outcome njoy_run = run_child(NJDECK_BINARY, njoy_piped, feed_bytes(place.input));
    EXPECT_EQ(8, njoy_run.status);
    EXPECT_EQ("--njoy cannot run with NJOY " + bin + "/njoy: its path holds a | or a line end, "
              "which build.ninja cannot hold; give NJOY a path that holds neither.\n",
              njoy_run.err);
    const child_outcome own_run =
        run_child(bin + "/njdeck", place.options({"--plan"}), feed_bytes(place.input));
    EXPECT_EQ(8, own_run.status);
    EXPECT_EQ("--njoy cannot run with njdeck " + bin + "/njdeck: its path holds a | or a line "
              "end, which build.ninja cannot hold; run an njdeck whose path holds neither.\n",
              own_run.err);
    EXPECT_TRUE(names_in(place.run).empty());
}

std::string open_warning(std::string_view what, const std::string& path, std::string_view risk,
                         std::string_view fix)
{
    return "The " + std::string(what) + " " + path + " can be written by other users, who could " +
           std::string(risk) + "; " + std::string(fix) + ".\n";
}

// Each place others can write is one warning; the plan is written all the same.
TEST(RunFolder, PlacesThatOthersCanWriteAreWarnedOf)
{
    constexpr std::string_view above_fix =
        "chmod go-w or chmod +t it, or use a place that no one else can change";
    constexpr std::string_view commands = "have their own commands run as you";
    constexpr std::string_view tapes_fix = "chmod go-w it, or copy the tapes to a folder of your own";
    struct row {
        const char* what;
        std::function<std::string(const njoy_place&)> open_up;  // returns the warnings
    };
    const row rows[] = {
        {"a folder above, not sticky",
         [&](const njoy_place& p) {
             ::chmod(p.top.c_str(), 0777);
             return open_warning("folder above the run's folder", p.top,
                                 "move the run's folder and put one of their own in its place",
                                 above_fix) +
                    open_warning("folder above NJOY", p.top, commands, above_fix);
         }},
        {"a folder above, sticky", [](const njoy_place& p) {
             ::chmod(p.top.c_str(), 01777);
             return std::string();
         }},
        {"NJOY", [&](const njoy_place& p) {
             ::chmod(p.njoy.c_str(), 0777);
             return open_warning("NJOY program", p.njoy, commands,
                                 "chmod go-w it, or run one that no one else can change");
         }},
        {"NJOY's folder", [&](const njoy_place& p) {
             ::chmod(p.bin.c_str(), 0775);
             return open_warning("folder above NJOY", p.bin, commands, above_fix);
         }},
        {"the --tapes folder", [&](const njoy_place& p) {
             ::chmod(p.tapes.c_str(), 01777);
             return open_warning("--tapes folder", p.tapes, "put tapes of their own among yours",
                                 tapes_fix);
         }},
        {"a tape", [&](const njoy_place& p) {
             ::chmod(p.photo.c_str(), 0666);
             return open_warning("tape", p.photo, "change what NJOY reads", tapes_fix);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const njoy_place place;
        const std::string warnings = r.open_up(place);
        const child_outcome run = place.njdeck({"--plan"});
        EXPECT_EQ(warnings.empty() ? 0 : 4, run.status);
        EXPECT_EQ(warnings, run.err);
        EXPECT_TRUE(file_exists(place.run + "/build.ninja"));
    }
    // A tape two blocks use is warned of once.
    njoy_place place;
    ::chmod(place.neutron.c_str(), 0666);
    place.input = h1_block("125") + "126\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1b\n\nEOF\n";
    const child_outcome run = place.njdeck({"--plan"});
    const std::string warning = open_warning("tape", place.neutron, "change what NJOY reads", tapes_fix);
    const std::size_t first = run.err.find(warning);
    EXPECT_NE(std::string::npos, first) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find(warning, first + 1)) << run.err;
}

const char* const outputs[] = {".ace", ".xsdir", ".gendf", ".photon.gendf", ".matxs"};

// Under the umask 0 every folder and file of the run, ninja's log among them, is made without
// group or other write; a wide lib/ of the user's is narrowed and its outputs removed, as is a
// wide output.
TEST(RunModes, NeverWideWhateverTheUmask)
{
    const njoy_place place;
    const auto no_umask = [] {
        ::umask(0);
        return true;
    };
    const child_outcome planned = place.njdeck({"--plan"}, no_umask);
    ASSERT_EQ(0, planned.status) << planned.err;
    const std::string& run = place.run;
    for (const auto& [name, mode] : {std::pair{"lib", 0755}, {"log", 0755}, {"work", 0700},
                                     {"build.ninja", 0644}, {"log/plan.tsv", 0644},
                                     {".njdeck.lock", 0600}})
        EXPECT_EQ(static_cast<mode_t>(mode), mode_of(run + "/" + name)) << name;

    ::chmod((run + "/lib").c_str(), 0777);
    for (const char* suffix : outputs)
        write_file(run + "/lib/125" + suffix, "an output another user could have swapped\n");
    const child_outcome narrowed = place.njdeck({"--plan"}, no_umask);
    EXPECT_EQ(4, narrowed.status);
    EXPECT_EQ("The folder " + run + "/lib could be written by its group or by others; it is "
              "narrowed (chmod go-w), and the materials of the list are run again.\n",
              narrowed.err);
    EXPECT_EQ(0755U, mode_of(run + "/lib"));
    EXPECT_EQ(std::vector<std::string>{}, names_in(run + "/lib"));

    for (const char* suffix : outputs)
        write_file(run + "/lib/125" + suffix, "an output\n");
    ::chmod((run + "/lib/125.ace").c_str(), 0664);
    const child_outcome wide_file = place.njdeck({"--plan"}, no_umask);
    EXPECT_EQ(0, wide_file.status) << wide_file.err;
    EXPECT_FALSE(file_exists(run + "/lib/125.ace"));
    EXPECT_TRUE(file_exists(run + "/lib/125.gendf"));

    // What ninja and NJOY make takes no group or other write either.
    const child_outcome ran = place.njdeck({}, no_umask);
    EXPECT_EQ(8, ran.status) << ran.err;  // the sleeping NJOY writes no outputs
    for (const auto& [name, mode] : {std::pair{".ninja_log", 0644}, {"work/125", 0700},
                                     {"log/125.status", 0644}, {"log/125.started", 0644}})
        EXPECT_EQ(static_cast<mode_t>(mode), mode_of(run + "/" + name)) << name;
}

// Waits until the file exists, for at most half a minute.
bool wait_until_exists(const std::string& path)
{
    for (int i = 0; i < 3000; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// While a run's NJOY works, a second run ends at once naming the first's process, before it
// writes a deck; a second job of the key ends as running elsewhere.
TEST(RunLock, ASecondRunAndASecondJobOfTheKeyEndAtOnce)
{
    const njoy_place place;
    const std::vector<std::string> job_args = place.job_args();
    pipe_ends input;
    child_options first_options = place.options({"--jobs", "1"});
    first_options.settings.emplace_back("NJOY_SLEEP=60");
    first_options.input = input.read;
    child_process first(NJDECK_BINARY, first_options);
    input.close_read();
    ASSERT_TRUE(write_fully(input.write, place.input.data(), place.input.size()));
    input.close_write();
    // The job's copy of the deck: it has read the deck, and NJOY runs (or is about to), so that
    // the deck can go without the first run's job finding it changed.
    ASSERT_TRUE(wait_until_exists(place.run + "/work/125/deck"));
    const std::string deck = read_file(place.run + "/125.nji");
    ::unlink((place.run + "/125.nji").c_str());

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--plan"}, std::vector<std::string>{}}) {
        const child_outcome second = place.njdeck(args);
        EXPECT_EQ(8, second.status);
        EXPECT_EQ("Another njdeck run (process " + std::to_string(first.pid()) + ") is running in " +
                      place.run + "; wait for it to end, or run in another folder.\n",
                  second.err);
        EXPECT_FALSE(file_exists(place.run + "/125.nji"));
    }
    write_file(place.run + "/125.nji", deck);

    child_options job;
    job.args = job_args;
    const child_outcome second_job = run_child(NJDECK_BINARY, job);
    EXPECT_EQ(8, second_job.status);
    EXPECT_EQ("njdeck: 125: running elsewhere: another job of the key holds work/.125.lock\n",
              second_job.err);
    EXPECT_NE(std::string::npos, read_file(place.run + "/log/125.status").find("class\trunning elsewhere\n"));

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(SIGTERM, first.wait().signal);
}

// A file system without locks: the run says so and goes on.
TEST(RunLock, AFileSystemThatCannotLockIsWarnedOf)
{
    const njoy_place place;
    child_options o = place.options({"--plan"});
    o.settings.insert(o.settings.end(),
                      {"NJDECK_FAIL_CALL=flock", "NJDECK_FAIL_AT=1",
                       "NJDECK_FAIL_ERRNO=" + std::to_string(ENOLCK)});
    const child_outcome run = run_child(NJDECK_FAILING_BINARY, o, feed_bytes(place.input));
    EXPECT_EQ(4, run.status);
    EXPECT_EQ("The file system of " + place.run + " cannot lock .njdeck.lock (No locks "
              "available), so a second run in this folder at the same time is not kept out.\n",
              run.err);
    EXPECT_TRUE(file_exists(place.run + "/build.ninja"));
}

// Bob plants .ninja_log as a dangling link and .ninja_deps as a FIFO while the folder is
// open to him; the run refuses the folder, and once it is narrowed it runs without
// following either, nor hanging.
TEST(NinjaFiles, APlantedLogAndDepsNeitherLeadNinjaNorHangTheRun)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    const njoy_place place(0777);
    const std::string planted = place.top + "/made-by-ninja";
    make_folder(place.top + "/bobs", 0777);
    ASSERT_TRUE(as_user(*bob, [&] {
        return ::symlink(planted.c_str(), (place.run + "/.ninja_log").c_str()) == 0 &&
               ::mkfifo((place.run + "/.ninja_deps").c_str(), 0666) == 0;
    }));
    EXPECT_EQ(8, place.njdeck({}).status);
    ::chmod(place.run.c_str(), 0755);
    const child_outcome run = place.njdeck({});
    EXPECT_EQ(8, run.status) << run.err;  // the sleeping NJOY writes no outputs
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    const fs::file_status log = fs::symlink_status(place.run + "/.ninja_log");
    EXPECT_TRUE(fs::is_regular_file(log));
    EXPECT_NE(fs::file_type::fifo, fs::symlink_status(place.run + "/.ninja_deps").type());
}

// The keys 'h|x' and 'h 1' and a tape whose name holds a | are not processed; the key 125 is
// planned.
TEST(PlanNames, KeysAndTapesThatBuildNinjaCannotHoldAreNotProcessed)
{
    njoy_place place;
    const std::string piped_tape = place.tapes + "/h2|x.endf";
    write_file(piped_tape, head_tape(128, " 1.002000+3", 10));
    place.input = h1_block("125") + h1_block("'h|x'") + h1_block("'h 1'") +
                  "h2\n1-H-2\n128 100\nENDF/B-VI\n1\n1e10\nh2\n\nEOF\n";
    const child_outcome run = place.njdeck({"--plan"});
    EXPECT_EQ(4, run.status);
    const std::string why =
        ": its key holds a | or a blank, which build.ninja or lib/xsdir cannot hold";
    const std::vector<std::string> lines = lines_of(run.err);
    for (const std::string& want :
         {"The material of the block h|x is not processed by --njoy" + why + " (record=9, unit= 5).",
          "The material of the block h 1 is not processed by --njoy" + why + " (record=17, unit= 5).",
          "The material of the block h2 is not processed by --njoy: the tape " + piped_tape +
              " has a | or a line end in its name, which build.ninja cannot hold (record=25, unit= 5)."})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want << "\n" << run.err;
    const std::string plan = read_file(place.run + "/build.ninja");
    EXPECT_NE(std::string::npos, plan.find("build lib/125.ace"));
    EXPECT_EQ(std::string::npos, plan.find("lib/h"));
}

// Empty files named from to count in the folder.
void fill_with_files(const std::string& folder, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < count; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
}

long lines_holding(const std::string& text, std::string_view part)
{
    const std::vector<std::string> lines = lines_of(text);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// 100,000 entries are walked without a word; one more gets the warning once, and only
// under --check.
TEST(TapeWalk, MoreThan100000EntriesAreWarnedOfOnceUnderCheck)
{
    const scratch_folder run_folder;
    const scratch_folder tapes;
    ASSERT_NO_FATAL_FAILURE(fill_with_files(tapes.path(), 0, 100'000));
    child_options options;
    options.folder = run_folder.path();
    options.args = {"--check", "--tapes", tapes.path()};
    const std::string input = h1_block("125") + "EOF\n";
    constexpr std::string_view warning = "The tape folders hold 100001 entries, more than 100,000: "
                                         "every --njoy and --check run walks them all; give --tapes "
                                         "the folders of the tapes alone.";
    const child_outcome at_the_bound = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(0, lines_holding(at_the_bound.err, "The tape folders hold")) << at_the_bound.err;

    ASSERT_NO_FATAL_FAILURE(fill_with_files(tapes.path(), 100'000, 100'001));
    const child_outcome checked = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(1, lines_holding(checked.err, warning)) << checked.err;
    EXPECT_GE(checked.status, 4);

    options.args = {"--tapes", tapes.path()};
    const child_outcome plain = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ("", plain.err);
}

}  // namespace
}  // namespace njdeck::test
