// njdeck --njoy end to end through the stand-in NJOY (tests/support/stand_in_njoy.cpp): ninja
// runs the per-deck jobs, the stand-in writes what NJOY writes, or fails in the way its fault
// setting chooses, and the table, the status files and lib/ say what became of each material;
// and NJOY is fed only the deck and tapes that were planned (PlannedInputs). The tapes are the
// heads of the H-1 tapes, in tapes/.
#include "support/child_process.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> suffixes = {".ace", ".xsdir", ".gendf", ".photon.gendf", ".matxs"};

// A block of H-1; another MATXS name gives another deck.
std::string block(std::string_view key, std::string_view mxname = "h1")
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1.0e10\n" + std::string(mxname) + "\n\n";
}

// The words of the first job = line of build.ninja: its $$ taken for $, then split as the
// shell splits words in single quotes (each ' of a word written '\\'').
std::vector<std::string> job_words(const std::string& build_ninja)
{
    constexpr std::string_view mark = "  job = ";
    std::string value;
    for (const std::string& line : lines_of(build_ninja))
        if (line.starts_with(mark) && value.empty())
            value = line.substr(mark.size());
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '$' && i + 1 < value.size()) {
            word += value[++i];
        } else if (c == '\'') {
            for (++i; i < value.size() && value[i] != '\''; ++i)
                word += value[i] == '$' && i + 1 < value.size() ? value[++i] : value[i];
        } else if (c == '\\' && i + 1 < value.size()) {
            word += value[++i];
        } else if (c == ' ') {
            if (in_word)
                words.push_back(std::exchange(word, {}));
            in_word = false;
            continue;
        } else {
            word += c;
        }
        in_word = true;
    }
    if (in_word)
        words.push_back(word);
    return words;
}

// A run folder of mode 0700 with the two tapes in tapes/ and the material list.
class run_folder {
public:
    explicit run_folder(const std::string& list)
    {
        ::chmod(scratch_.path().c_str(), 0700);
        fs::create_directory(tapes());
        ::chmod(tapes().c_str(), 0755);
        for (const char* tape : {"h1.endf", "h.endf"})
            fs::copy_file(std::string(RUNNER_TAPES) + "/" + tape, tapes() + "/" + tape);
        write_file(path() + "/materials.txt", list + "EOF\n");
    }

    const std::string& path() const { return scratch_.path(); }
    std::string tapes() const { return path() + "/tapes"; }
    std::string lib(std::string_view name) const { return path() + "/lib/" + std::string(name); }
    std::string log(std::string_view name) const { return path() + "/log/" + std::string(name); }

    void list(const std::string& text) const { write_file(path() + "/materials.txt", text + "EOF\n"); }

    // The per-deck job of the one key, run by its command in build.ninja, or by that command
    // with another njdeck program and more settings.
    child_outcome job(const std::string& faults, const std::string& program = {},
                      std::vector<std::string> settings = {}) const
    {
        std::vector<std::string> words = job_words(read_file(path() + "/build.ninja"));
        if (words.empty())
            throw std::runtime_error("build.ninja holds no job");
        const std::string planned = words.front();
        words.erase(words.begin());
        settings.push_back("STAND_IN_NJOY_FAULT=" + faults);
        return run_child(program.empty() ? planned : program,
                         {.args = words, .settings = settings, .folder = path()});
    }

    child_outcome summary() const
    {
        return run_child(NJDECK_BINARY, {.args = {"--njoy-summary", path()}, .folder = path()});
    }

    // The child options of njdeck --njoy in the folder, through the stand-in with the faults.
    child_options options(const std::string& faults, std::vector<std::string> extra = {},
                          const std::string& njoy = STAND_IN_NJOY) const
    {
        std::vector<std::string> args = {"--njoy", "--tapes", tapes()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.emplace_back("materials.txt");
        return {.args = args,
                .settings = {"NJOY=" + njoy, "STAND_IN_NJOY_FAULT=" + faults},
                .folder = path()};
    }

    child_outcome njoy(const std::string& faults, std::vector<std::string> extra = {},
                       const std::string& njoy = STAND_IN_NJOY) const
    {
        return run_child(NJDECK_BINARY, options(faults, std::move(extra), njoy));
    }

    // ninja run by hand in the folder, as after --plan; its output on standard output.
    child_outcome ninja(const std::string& faults) const
    {
        return run_child("/bin/sh", {.args = {"-c", "exec ninja"},
                                     .settings = {"STAND_IN_NJOY_FAULT=" + faults},
                                     .folder = path()});
    }

private:
    scratch_folder scratch_;
};

// The table's row of the key, its fields split on runs of blanks.
std::vector<std::string> row_of(const std::string& table, std::string_view key)
{
    for (const std::string& line : lines_of(table)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
            const std::size_t end = line.find("  ", at);
            fields.push_back(line.substr(at, end - at));
            at = end;
        }
        if (!fields.empty() && fields[0] == key)
            return fields;
    }
    return {};
}

// The class column of the table's row of the key; a text that says so when there is no row.
std::string table_class(const std::string& table, std::string_view key)
{
    const std::vector<std::string> head = row_of(table, "key");
    const std::vector<std::string> row = row_of(table, key);
    const auto column = std::find(head.begin(), head.end(), "class") - head.begin();
    if (row.size() != head.size() || static_cast<std::size_t>(column) >= row.size())
        return "(no row of " + std::string(key) + " in: " + table + ")";
    return row[static_cast<std::size_t>(column)];
}

// The fields class, module and message of a status file, as "class|module|message".
std::string status_line(const std::string& path)
{
    std::string fields[3];
    for (const std::string& line : lines_of(read_file(path))) {
        const std::size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string value = line.substr(tab + 1);
        if (name == "class")
            fields[0] = value;
        else if (name == "module")
            fields[1] = value;
        else if (name == "message")
            fields[2] = value;
    }
    return fields[0] + "|" + fields[1] + "|" + fields[2];
}

// The inode of each of the key's files in lib/ (0 for one that is not there): a file moved
// aside and back keeps its inode, a new one has another.
std::vector<ino_t> inodes_in_lib(const run_folder& run, std::string_view key)
{
    std::vector<ino_t> inodes;
    for (const std::string& suffix : suffixes) {
        struct stat st {};
        inodes.push_back(::lstat(run.lib(std::string(key) + suffix).c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return inodes;
}

int files_in_lib(const run_folder& run, std::string_view key)
{
    int n = 0;
    for (const std::string& suffix : suffixes)
        n += file_exists(run.lib(std::string(key) + suffix)) ? 1 : 0;
    return n;
}

TEST(StandInNjoy, OneMaterialRunsToItsFiveFilesInLib)
{
    const run_folder run(block("125"));
    const child_outcome end = run.njoy("");
    ASSERT_EQ(end.status, 0) << end.err;
    const std::vector<std::string> row = row_of(end.out, "125");
    ASSERT_EQ(row.size(), 9U) << end.out;
    // The stand-in writes real NJOY's three messages of H-1, from hinit, purr and convr.
    EXPECT_EQ(row[1] + " " + row[2] + " " + row[3] + " " + row[4] + " " + row[5] + " " + row[6] +
                  " " + row[8],
              "1-H-1 125 ok - 3 now -");
    EXPECT_EQ(lines_of(read_file(run.log("125.messages"))).size(), 4U);
    EXPECT_EQ(files_in_lib(run, "125"), 5);
    const std::vector<std::string> ace = lines_of(read_file(run.lib("125.ace")));
    ASSERT_GT(ace.size(), 12U);
    EXPECT_EQ(ace[0].substr(0, 34), "  1001.21c    0.999167  2.5852E-08");
    const std::string xsdir = read_file(run.lib("xsdir"));
    const std::string line = "  1001.21c    0.999167 125.ace 0 1   1      500     0     0 2.585E-08\n";
    EXPECT_EQ(xsdir, "atomic weight ratios\n   1001 0.999167\ndirectory\n" + line);
    EXPECT_EQ(read_file(run.lib("125.xsdir")), line);
    EXPECT_NE(read_file(run.lib("125.matxs")).find(" h1 "), std::string::npos);
    EXPECT_NE(read_file(run.log("125.log")).find(" njoy 2016.78  03Feb25"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.path() + "/work/125"));
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// Under the umask 0 what NJOY makes lands in lib/ and log/ without group or other write, as
// njdeck's own files do.
TEST(StandInNjoy, TheOutputsTakeNoGroupOrOtherWriteFromTheUmask)
{
    const run_folder run(block("125"));
    const child_outcome end = run_child(
        NJDECK_BINARY, {.args = {"--njoy", "--tapes", run.tapes(), "materials.txt"},
                        .settings = {std::string("NJOY=") + STAND_IN_NJOY},
                        .folder = run.path(),
                        .before_exec = [] {
                            ::umask(0);
                            return true;
                        }});
    ASSERT_EQ(end.status, 0) << end.err;
    for (const std::string& suffix : suffixes)
        EXPECT_EQ(0644U, mode_of(run.lib("125" + suffix))) << suffix;
    for (const char* name : {"125.log", "125.output", "125.status", "plan.tsv", "summary.tsv"})
        EXPECT_EQ(0644U, mode_of(run.log(name))) << name;
    EXPECT_EQ(0644U, mode_of(run.lib("xsdir")));
    EXPECT_EQ(0755U, mode_of(run.path() + "/lib"));
    EXPECT_EQ(0700U, mode_of(run.path() + "/work"));
}

// Each fault of the stand-in, and the class the job gives it: the status file's class, module
// and message, njdeck's exit status, and no file of the material in lib/.
TEST(StandInNjoy, EachFaultGetsItsClassAndLeavesLibWithout)
{
    struct fault_case {
        const char* faults;
        const char* status;
        std::vector<std::string> extra;
    };
    const fault_case cases[] = {
        {"missing:tape31", "output missing: tape31||", {}},
        {"empty:tape44", "output missing: tape44||", {}},
        {"missing:tape28", "output missing: tape28||", {}},
        {"signal:purr:SEGV", "killed by SIGSEGV|purr|", {}},
        {"signal:groupr:ABRT", "killed by SIGABRT|groupr|", {}},
        {"error:gaminr", "njoy error|gaminr|a fault of the stand-in NJOY", {}},
        {"hang:heatr", "timeout after 1 s|heatr|", {"--timeout", "1"}},
        // The outputs checked: each check fails on the output that is wrong for it.
        {"wrong:zaid", "output suspect: ACE ZAID||tape27 names 1002.21c, not 1001.21c of the neutron tape's ZA", {}},
        {"wrong:temperature", "output suspect: ACE temperature||tape27 gives 2.5852E-07 MeV, not 2.5852E-08", {}},
        {"wrong:awr", "output suspect: ACE AWR||tape27 gives 1.000167, not the neutron tape's 0.999167", {}},
        {"wrong:nxs1", "output suspect: ACE length||NXS(1) is 501, but XSS holds 500 values", {}},
        {"wrong:xsdir-length", "output suspect: xsdir length||tape28 gives the length 501, not NXS(1) 500", {}},
        {"nan:tape27", "output suspect: NaN||tape27 line 13", {}},
        {"number:tape27:Infinity", "output suspect: Inf||tape27 line 13", {}},
        {"number:tape31:*******", "output suspect: ****||tape31 line 44", {}},
        {"nan:tape43", "output suspect: NaN||tape43 line 15", {}},
        {"number:tape44:-Infinity", "output suspect: Inf||tape44 line 40", {}},
        {"wrong:tape31-mat", "output suspect: GENDF MAT||tape31 line 2 has MAT 126, not 125", {}},
        {"wrong:tape43-mat", "output suspect: GENDF MAT||tape43 line 2 has MAT 101, not 100", {}},
        {"wrong:tape31-groups", "output suspect: GENDF groups||tape31 has 174 groups, not 175", {}},
        {"wrong:tape43-groups", "output suspect: GENDF groups||tape43 has 41 groups, not 42", {}},
        {"wrong:matxs-name", "output suspect: MATXS name||tape44's material is 'other', not 'h1'", {}},
    };
    for (const fault_case& c : cases) {
        const run_folder run(block("125"));
        const child_outcome end = run.njoy(c.faults, c.extra);
        EXPECT_EQ(end.status, 8) << c.faults << ": " << end.err;
        EXPECT_EQ(status_line(run.log("125.status")), c.status) << c.faults;
        EXPECT_EQ(files_in_lib(run, "125"), 0) << c.faults;
        EXPECT_EQ(read_file(run.lib("xsdir")), "atomic weight ratios\ndirectory\n") << c.faults;
        EXPECT_TRUE(fs::is_directory(run.path() + "/work/125")) << c.faults;
    }
}

// A fault named with a key fails that material alone; the others run to ok.
TEST(StandInNjoy, AFaultOfOneKeyFailsThatMaterialAlone)
{
    const run_folder run(block("a") + block("b"));
    const child_outcome end = run.njoy("b@signal:acer:SEGV", {"--jobs", "2"});
    EXPECT_EQ(end.status, 8) << end.err;
    const std::vector<std::string> a = row_of(end.out, "a");
    const std::vector<std::string> b = row_of(end.out, "b");
    ASSERT_EQ(a.size(), 9U) << end.out;
    ASSERT_EQ(b.size(), 9U) << end.out;
    EXPECT_EQ(a[3], "ok");
    EXPECT_EQ(b[3] + " " + b[4], "killed by SIGSEGV acer");
    EXPECT_EQ(files_in_lib(run, "a"), 5);
    EXPECT_EQ(files_in_lib(run, "b"), 0);
}

// The status keeps NJOY's peak memory, a wrapper's child's too, which the next plan takes for
// its estimate.
TEST(StandInNjoy, TheStatusKeepsNjoysPeakMemory)
{
    for (const std::string faults : {"memory:broadr:96", "wrapper,memory:broadr:96"}) {
        const run_folder run(block("125"));
        const child_outcome end = run.njoy(faults);
        ASSERT_EQ(end.status, 0) << faults << ": " << end.err;
        std::uint64_t peak = 0;
        for (const std::string& line : lines_of(read_file(run.log("125.status"))))
            if (line.starts_with("peak_memory\t"))
                peak = std::stoull(line.substr(line.find('\t') + 1));
        EXPECT_GE(peak, 96ULL << 20) << faults;
        EXPECT_LT(peak, 200ULL << 20) << faults;
    }
}

// Without --jobs the plan runs as many NJOY runs at once as the processors njdeck may use,
// not the machine's: two under an affinity mask of two (as taskset or a scheduler gives).
TEST(StandInNjoy, TheDefaultJobsAreTheProcessorsOfTheAffinityMask)
{
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 3)
        GTEST_SKIP() << "this process may use fewer than 3 processors";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0; CPU_COUNT(&two) < 2; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            CPU_SET(cpu, &two);
    const run_folder run(block("125"));
    child_options options = run.options("", {"--plan"});
    options.before_exec = [&two] { return ::sched_setaffinity(0, sizeof two, &two) == 0; };
    const child_outcome planned = run_child(NJDECK_BINARY, options);
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(read_file(run.path() + "/build.ninja").find("pool njoy\n  depth = 2\n"),
              std::string::npos);
}

// Keys that build.ninja or lib/xsdir cannot hold are not processed; the rest run to ok, and
// lib/xsdir holds their lines alone.
TEST(StandInNjoy, KeysWithABarOrABlankAreNotProcessedWhileTheRestRun)
{
    const run_folder run(block("a") + block("'h|x'") + block("'h 1'") + block("b"));
    const child_outcome end = run.njoy("", {"--jobs", "2"});
    EXPECT_EQ(end.status, 4) << end.err;
    for (const char* key : {"a", "b"}) {
        const std::vector<std::string> row = row_of(end.out, key);
        ASSERT_EQ(row.size(), 9U) << end.out;
        EXPECT_EQ(row[3], "ok") << key;
        EXPECT_EQ(files_in_lib(run, key), 5) << key;
    }
    for (const char* key : {"h|x", "h 1"}) {
        const std::vector<std::string> row = row_of(end.out, key);
        ASSERT_EQ(row.size(), 9U) << end.out;
        EXPECT_EQ(row[3] + " / " + row[8], "not processed / the key holds a | or a blank") << key;
        EXPECT_EQ(files_in_lib(run, key), 0) << key;
    }
    // The ratios' head and H-1's line, the directory's head and the two materials' lines.
    EXPECT_EQ(lines_of(read_file(run.lib("xsdir"))).size(), 5U);
}

// NJOY started by a wrapper that does not exec it, as a program and as a script.
TEST(StandInNjoy, AWrapperThatDoesNotExecRunsToOk)
{
    for (const auto& [njoy, faults] : {std::pair{std::string(STAND_IN_NJOY), "wrapper"},
                                       std::pair{std::string(STAND_IN_WRAPPER), ""}}) {
        const run_folder run(block("125"));
        const child_outcome end = run.njoy(faults, {}, njoy);
        EXPECT_EQ(end.status, 0) << njoy << ": " << end.err;
        EXPECT_EQ(status_line(run.log("125.status")), "ok||") << njoy;
        EXPECT_EQ(files_in_lib(run, "125"), 5) << njoy;
    }
}

// A name of lib/ that a rename may not replace (a folder, a FIFO, a link), planted after the
// plan, is found before the job's first rename: nothing moves, the class says what failed, the
// job and the summary end with 12, and the old files stay. (A run's plan removes a link there
// before any job starts, as it removes every output others could have written.)
TEST(StandInNjoy, ANameOfLibThatIsNoFileOfTheUsersStopsTheMovesBeforeTheFirst)
{
    struct blocker_case {
        const char* suffix;
        const char* reason;
        void (*plant)(const std::string& path);
    };
    const blocker_case cases[] = {
        {".gendf", "Is a directory", [](const std::string& path) { fs::create_directory(path); }},
        {".matxs", "File exists", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
        {".ace", "File exists",
         [](const std::string& path) { fs::create_symlink(path + ".kept", path); }},
    };
    for (const blocker_case& c : cases) {
        const run_folder run(block("125"));
        ASSERT_EQ(run.njoy("").status, 0);
        run.list(block("125", "h2"));
        ASSERT_EQ(run.njoy("", {"--plan"}).status, 0);
        const std::string blocked = run.lib(std::string("125") + c.suffix);
        fs::rename(blocked, blocked + ".kept");
        c.plant(blocked);
        const std::vector<ino_t> before = inodes_in_lib(run, "125");
        const child_outcome job = run.job("");
        const std::string failure = "rename " + blocked + ": " + c.reason;
        EXPECT_EQ(job.status, 12) << c.suffix << ": " << job.err;
        EXPECT_NE(job.err.find("njdeck --njoy-run: 125: " + failure), std::string::npos) << job.err;
        EXPECT_EQ(status_line(run.log("125.status")), "njdeck failed: " + failure + "||");
        EXPECT_EQ(inodes_in_lib(run, "125"), before) << c.suffix;
        EXPECT_TRUE(fs::is_regular_file(run.path() + "/work/125/tape27")) << c.suffix;
        const child_outcome summary = run.summary();
        EXPECT_EQ(summary.status, 12) << c.suffix << ": " << summary.err;
        EXPECT_EQ(table_class(summary.out, "125"), "njdeck failed: " + failure);
        EXPECT_EQ(read_file(run.lib("xsdir")).find("125.ace"), std::string::npos) << c.suffix;
    }
}

// A rename that fails after others went through puts them back: here the old .gendf cannot be
// moved aside (a folder the stand-in made holds its name in the work folder), so the old .ace
// and .xsdir, moved aside before it, come back, and lib/ holds the old five.
TEST(StandInNjoy, ARenameThatFailsMidwayPutsTheOldFilesBack)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("").status, 0);
    const std::vector<ino_t> before = inodes_in_lib(run, "125");
    run.list(block("125", "h2"));
    const child_outcome end = run.njoy("plant:replaced.125.gendf");
    EXPECT_EQ(end.status, 12) << end.err;
    EXPECT_EQ(status_line(run.log("125.status")),
              "njdeck failed: rename " + run.lib("125.gendf") + ": Is a directory||");
    EXPECT_EQ(inodes_in_lib(run, "125"), before);
    EXPECT_TRUE(fs::is_regular_file(run.path() + "/work/125/tape27"));
}

// for a failure of its own.
TEST(StandInNjoy, TheJobEndsWith0Or8Or12AsItsClassSays)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("").status, 0);
    run.list(block("125", "h2"));
    ASSERT_EQ(run.njoy("", {"--plan"}).status, 0);
    const child_outcome failed = run.job("signal:broadr:SEGV");
    EXPECT_EQ(failed.status, 8) << failed.err;
    EXPECT_EQ(status_line(run.log("125.status")), "killed by SIGSEGV|broadr|");

    fs::remove(run.lib("125.matxs"));
    fs::create_directory(run.lib("125.matxs"));
    const child_outcome own = run.job("");
    EXPECT_EQ(own.status, 12) << own.err;
    EXPECT_EQ(status_line(run.log("125.status")),
              "njdeck failed: rename " + run.lib("125.matxs") + ": Is a directory||");
    fs::remove(run.lib("125.matxs"));

    const child_outcome ok = run.job("");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(status_line(run.log("125.status")), "ok||");
    const std::string neutron = run.tapes() + "/h1.endf";
    fs::remove(neutron);
    const child_outcome missing = run.job("");
    EXPECT_EQ(missing.status, 8) << missing.err;
    EXPECT_EQ(status_line(run.log("125.status")), "tape missing: " + neutron + "||");
}

// A job that dies (here killed outright) leaves no status, not even the one of an earlier
// run: the table says not run, and as ninja says the job ended with neither 0 nor 8, the
// run ends with 12, njdeck's own failure.
TEST(StandInNjoy, AJobThatDiesLeavesNoStatusOfAnEarlierRunAndEndsTheRunWith12)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("").status, 0);
    run.list(block("125", "h2"));
    const child_outcome end = run.njoy("kill-parent:reconr");
    EXPECT_EQ(end.status, 12) << end.err;
    EXPECT_FALSE(file_exists(run.log("125.status")));
    EXPECT_EQ(table_class(end.out, "125"), "not run");
}

// What a watch of lib/ and log/ sees of a run: the five, the status file, lib/xsdir, NJOY's
// listing and terminal output and the table come by rename under their names (none is made
// or written in place there), and the status file comes after the five.
TEST(StandInNjoy, EveryFileOfLibAndLogComesByRenameAndTheStatusAfterTheFive)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("", {"--plan"}).status, 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const char* folder : {"/lib", "/log"})
        ASSERT_GE(::inotify_add_watch(watch, (run.path() + folder).c_str(),
                                      IN_CREATE | IN_MOVED_TO),
                  0);
    ASSERT_EQ(run.njoy("").status, 0);
    std::vector<std::string> arrived;
    std::vector<std::string> made;
    alignas(inotify_event) char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len > 0 ? event->name : "";
            ((event->mask & IN_MOVED_TO) != 0 ? arrived : made).push_back(name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    std::vector<std::string> by_rename = {"125.status", "xsdir", "125.output", "125.log",
                                          "summary.tsv"};
    for (const std::string& suffix : suffixes)
        by_rename.push_back("125" + suffix);
    for (const std::string& name : by_rename) {
        EXPECT_EQ(std::count(made.begin(), made.end(), name), 0) << name << " made in place";
        EXPECT_NE(std::find(arrived.begin(), arrived.end(), name), arrived.end()) << name;
    }
    const auto position = [&](const std::string& name) {
        return std::find(arrived.begin(), arrived.end(), name) - arrived.begin();
    };
    for (const std::string& suffix : suffixes)
        EXPECT_LT(position("125" + suffix), position("125.status")) << suffix;
}

// The summary alone: a planned job without a status is not run (8); a status file it cannot
// open is njdeck's own failure (12), naming the file, not a job that did not run.
TEST(StandInNjoy, TheSummaryTellsAJobNotRunFromAStatusItCannotOpen)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("", {"--plan"}).status, 0);
    const child_outcome not_run = run.summary();
    EXPECT_EQ(not_run.status, 8) << not_run.err;
    EXPECT_EQ(table_class(not_run.out, "125"), "not run");

    fs::create_symlink("elsewhere", run.log("125.status"));
    const child_outcome unopened = run.summary();
    EXPECT_EQ(unopened.status, 12) << unopened.err;
    EXPECT_NE(unopened.err.find(" The file is " + run.log("125.status") + "."), std::string::npos)
        << unopened.err;
}

// lib/ as a link to a folder of the user's, or a folder of another user's, is refused before
// any NJOY run: 12, and nothing lands in the folder the link names.
TEST(StandInNjoy, ALibThatIsALinkOrAnotherUsersIsRefused)
{
    {
        const run_folder run(block("125"));
        fs::create_directory(run.path() + "/elsewhere");
        fs::create_directory_symlink(run.path() + "/elsewhere", run.path() + "/lib");
        const child_outcome end = run.njoy("");
        EXPECT_EQ(end.status, 12) << end.err;
        EXPECT_NE(end.err.find(" The file is " + run.path() + "/lib."), std::string::npos) << end.err;
        EXPECT_TRUE(fs::is_empty(run.path() + "/elsewhere"));
    }
    if (::geteuid() != 0) {
        std::puts("another user's lib/: skipped, only root can give a folder to another user");
        return;
    }
    const run_folder run(block("125"));
    fs::create_directory(run.path() + "/lib");
    ASSERT_EQ(::chown((run.path() + "/lib").c_str(), 4242, 4242), 0);
    const child_outcome end = run.njoy("");
    EXPECT_EQ(end.status, 12) << end.err;
    EXPECT_NE(end.err.find("errno=1"), std::string::npos) << end.err;
    EXPECT_TRUE(fs::is_empty(run.path() + "/lib"));
}

// A stop that comes after NJOY has ended, before the job reaps it: the failing build waits a
// second before the job's first wait for NJOY (the stand-in has ended by then) and sends the
// job SIGTERM just before that wait. The job dies by it and leaves neither a status nor files
// in lib/, as it does for a stop while NJOY runs.
TEST(StandInNjoy, AStopAfterNjoyEndedBeforeItsReapingLeavesNoStatusOrFiles)
{
    const run_folder run(block("125"));
    ASSERT_EQ(run.njoy("", {"--plan"}).status, 0);
    const child_outcome end =
        run.job("", NJDECK_FAILING_BINARY,
                {"NJDECK_RUN_BEFORE_CALL=waitpid", "NJDECK_RUN_BEFORE_COMMAND=sleep 1",
                 "NJDECK_SIGNAL_CALL=waitpid", "NJDECK_SIGNAL_AT=1", "NJDECK_SIGNAL=TERM"});
    EXPECT_EQ(end.signal, SIGTERM) << end.status << " " << end.err;
    EXPECT_FALSE(file_exists(run.log("125.status")));
    EXPECT_EQ(files_in_lib(run, "125"), 0);
}

// A parent may hand SIGCHLD on ignored; the kernel would then reap njdeck's children itself
// and tell of no end. njdeck --njoy, and a job run by hand, still see NJOY and ninja end: the
// run goes to its five files as any other does.
TEST(StandInNjoy, r33_ARunStartedWithSigchldIgnoredSeesItsChildrenEnd)
{
    const auto ignore_sigchld = [] { return std::signal(SIGCHLD, SIG_IGN) != SIG_ERR; };
    const run_folder run(block("125"));
    child_options whole = run.options("");
    whole.before_exec = ignore_sigchld;
    const child_outcome ran = run_child(NJDECK_BINARY, whole);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(files_in_lib(run, "125"), 5);
    fs::remove_all(run.path() + "/lib");
    std::vector<std::string> words = job_words(read_file(run.path() + "/build.ninja"));
    ASSERT_FALSE(words.empty());
    const std::string program = words.front();
    words.erase(words.begin());
    const child_outcome job = run_child(
        program, {.args = words, .folder = run.path(), .before_exec = ignore_sigchld});
    EXPECT_EQ(job.status, 0) << job.err;
    EXPECT_EQ(status_line(run.log("125.status")), "ok||");
    EXPECT_EQ(files_in_lib(run, "125"), 5);
}

// ---------------------------------------------------------------------------------------
// Every child bounded and ended: NJOY in a process group of its own that the time bound, a
// stop and NJOY's own end take down whole, ninja ended when njdeck is, and NJOY's terminal
// output kept within its bound.

// The processes whose working folder is the folder or one below it (njdeck, ninja, the jobs,
// NJOY and its children all work there).
std::vector<pid_t> processes_in(const std::string& folder)
{
    const std::string inside = fs::canonical(folder).string();
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (!error && (cwd == inside || cwd.string().starts_with(inside + "/")))
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Whether some process works in the folder within the bound, or (none_left) none does.
bool processes_become(const std::string& folder, bool none_left,
                      std::chrono::seconds bound = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (processes_in(folder).empty() == none_left)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The time bound ends NJOY's whole process group: NJOY started by a wrapper that does not
// exec it (a script, and the stand-in's own wrapper mode) is ended with the wrapper, and a
// child NJOY leaves behind when it ends is ended too, so no process of the run is left.
TEST(StandInNjoy, TheTimeBoundAndNjoysEndEndItsWholeProcessGroup)
{
    struct group_case {
        std::string njoy;
        const char* faults;
        std::vector<std::string> extra;
        const char* status;
    };
    const group_case cases[] = {
        {STAND_IN_WRAPPER, "hang:heatr", {"--timeout", "2"}, "timeout after 2 s|heatr|"},
        {STAND_IN_NJOY, "wrapper,hang:purr", {"--timeout", "2"}, "timeout after 2 s|purr|"},
        {STAND_IN_NJOY, "orphan:acer", {}, "ok||"},
    };
    for (const group_case& c : cases) {
        const run_folder run(block("125"));
        const child_outcome end = run.njoy(c.faults, c.extra, c.njoy);
        EXPECT_EQ(status_line(run.log("125.status")), c.status) << c.faults << ": " << end.err;
        EXPECT_TRUE(processes_become(run.path(), true, std::chrono::seconds(5)))
            << c.faults << ": a process of the run is left";
    }
}

// kill -9 of njdeck: ninja gets SIGTERM and ends the job that runs (which ends NJOY's group),
// and the runs still queued never start.
TEST(StandInNjoy, KillingNjdeckOutrightEndsNinjaAndTheRuns)
{
    const run_folder run(block("a") + block("b") + block("c"));
    child_process njdeck(NJDECK_BINARY, run.options("hang:moder", {"--jobs", "1"}));
    fs::create_directories(run.path() + "/work");
    ASSERT_TRUE(processes_become(run.path() + "/work", false)) << "no NJOY run started";
    ASSERT_EQ(::kill(njdeck.pid(), SIGKILL), 0);
    const child_outcome killed = njdeck.wait();
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_TRUE(processes_become(run.path(), true)) << "ninja or a run outlived njdeck";
    int started = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(run.path() + "/work"))
        started += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(started, 1) << "a queued run started after njdeck was killed";
}

// A terminal output without end keeps log/KEY.log to its first and last MiB with the line
// between them, and every line reached the classes: the module is still named.
TEST(StandInNjoy, AFloodOfTerminalOutputIsKeptToItsBound)
{
    const run_folder run(block("125"));
    const child_outcome end = run.njoy("flood:broadr", {"--timeout", "2"});
    EXPECT_EQ(end.status, 8) << end.err;
    EXPECT_EQ(status_line(run.log("125.status")), "timeout after 2 s|broadr|");
    const std::string log = read_file(run.log("125.log"));
    constexpr std::size_t mib = std::size_t{1} << 20;
    EXPECT_GT(log.size(), 2 * mib);
    EXPECT_LT(log.size(), 2 * mib + 200);
    EXPECT_TRUE(log.starts_with("\n njoy 2016.78  03Feb25")) << log.substr(0, 80);
    const std::size_t note = log.find(" bytes of NJOY's terminal output left out here; the first and "
                                      "the last MiB are kept\n");
    ASSERT_NE(note, std::string::npos);
    // The note begins the line after the first MiB (a line feed of its own ends a cut line).
    const std::size_t note_line = log.rfind("njdeck: ", note);
    EXPECT_TRUE(note_line == mib || note_line == mib + 1) << note_line;
    EXPECT_NE(log.find(" broadr: line ", log.size() - 200), std::string::npos);
}

// NJOY's runtime writes each line as it comes: the job gives NJOY
// GFORTRAN_UNBUFFERED_PRECONNECTED=y, whatever the run's own environment holds.
TEST(StandInNjoy, NjoyRunsWithItsTerminalOutputUnbuffered)
{
    const run_folder run(block("125"));
    const std::string seen = run.path() + "/seen";
    const std::string script = run.path() + "/njoy_env.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"${GFORTRAN_UNBUFFERED_PRECONNECTED-unset}\" > " +
                           seen + "\nexec " STAND_IN_NJOY " \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    std::vector<std::string> args = {"--njoy", "--tapes", run.tapes(), "materials.txt"};
    const child_outcome end = run_child(
        NJDECK_BINARY, {.args = args,
                        .settings = {"NJOY=" + script, "GFORTRAN_UNBUFFERED_PRECONNECTED=n"},
                        .folder = run.path()});
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(read_file(seen), "y\n");
}


// NJOY is fed the deck and tapes that were planned: what another user puts at a deck's name
// is left alone, a deck or tape that changed between the plan and the job is not run, and
// NJOY reads the tape that was checked whatever happens to its name.


struct stat entry_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

std::string second_block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1.0e10\nh1b\n\n";
}






// The files of each key in lib/, with their bytes and modification times.
std::map<std::string, std::string> lib_files(const run_folder& run, std::string_view key)
{
    std::map<std::string, std::string> files;
    for (const std::string& suffix : suffixes) {
        const std::string path = run.lib(std::string(key) + suffix);
        files[path] = read_file(path) + "@" + std::to_string(entry_of(path).st_mtim.tv_nsec) +
                      "." + std::to_string(entry_of(path).st_mtim.tv_sec);
    }
    return files;
}

// Both materials run to ok; then their decks change and are planned anew, and before ninja
// runs the jobs a's deck is rewritten and the photo-atomic tape is written again with its own
// bytes: a's job finds its deck changed, b's the tape, neither runs NJOY, and lib/ keeps the
// files of the first run as they were.
TEST(PlannedInputs, ADeckAndATapeChangedSinceThePlanAreNotRunAndLibStaysAsItWas)
{
    const run_folder run(block("a") + second_block("b"));
    // The two blocks share a ZAID, which is warned of.
    const child_outcome first = run.njoy("", {"--jobs", "2"});
    ASSERT_EQ(first.status, 4) << first.err;
    ASSERT_EQ(files_in_lib(run, "a") + files_in_lib(run, "b"), 10) << first.out;
    const auto a_files = lib_files(run, "a");
    const auto b_files = lib_files(run, "b");
    const auto two_values = [](std::string text) {
        return text.replace(text.find("\n1\n1.0e10\n"), 10, "\n2\n1e10 1e3\n");
    };
    write_file(run.path() + "/materials.txt",
               two_values(block("a")) + two_values(second_block("b")) + "EOF\n");
    const child_outcome planned = run.njoy("", {"--plan"});
    ASSERT_LE(planned.status, 4) << planned.err;
    write_file(run.path() + "/a.nji", read_file(run.path() + "/a.nji") + "stop\n");
    const std::string photo = run.tapes() + "/h.endf";
    write_file(photo, read_file(photo));
    const child_outcome end = run.ninja("");
    EXPECT_NE(end.status, 0) << end.out;
    EXPECT_EQ(status_line(run.log("a.status")),
              "deck changed||its SHA-256 is not that of the deck planned");
    const std::string b_status = status_line(run.log("b.status"));
    EXPECT_EQ(b_status.substr(0, b_status.find('|')), "tape changed: " + photo);
    EXPECT_NE(b_status.find("(device:inode:size:mtime:ctime), now "), std::string::npos) << b_status;
    EXPECT_EQ(lib_files(run, "a"), a_files);
    EXPECT_EQ(lib_files(run, "b"), b_files);
    EXPECT_FALSE(fs::exists(run.path() + "/work/a"));
    EXPECT_FALSE(fs::exists(run.path() + "/work/b"));
}

// The neutron tape is renamed over by another of ZA 1002 once the job has checked it and while
// NJOY waits as moder starts: NJOY reads tape20 through the descriptor the job checked, so the
// ACE file is still that of ZA 1001.
TEST(PlannedInputs, NjoyReadsTheTapeThatWasCheckedWhateverHappensToItsName)
{
    const run_folder run(block("125"));
    child_process njdeck(NJDECK_BINARY, run.options("sleep:moder:2"));
    const std::string link = run.path() + "/work/125/tape20";
    struct stat st {};
    for (int tries = 0; tries < 1000 && ::lstat(link.c_str(), &st) != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, ::lstat(link.c_str(), &st)) << "the job never linked tape20";
    const std::string neutron = run.tapes() + "/h1.endf";
    std::string other = read_file(neutron);
    other.replace(other.find(" 1.001000+3"), 11, " 1.002000+3");
    write_file(neutron + ".new", other);
    ASSERT_EQ(0, ::rename((neutron + ".new").c_str(), neutron.c_str()));
    const child_outcome end = njdeck.wait();
    EXPECT_EQ(status_line(run.log("125.status")), "ok||") << end.err;
    EXPECT_EQ(read_file(run.lib("125.ace")).substr(0, 10), "  1001.21c");
}


// The run folder open to bob (mode 0777) while what does its work as bob, then the run's
// user's alone again (0755, so that bob still reaches what he left in it).
bool planted_by(const user& bob, const run_folder& run, const std::function<bool()>& what)
{
    ::chmod(run.path().c_str(), 0777);
    const bool done = as_user(bob, what);
    ::chmod(run.path().c_str(), 0755);
    return done;
}

// Writes the text into the file at path, made mode 0666 when it is missing.
std::function<bool()> writes_whole(const std::string& path, std::string text)
{
    return [path, text] {
        ::umask(0);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const bool written =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return ::close(fd) == 0 && written;
    };
}

const std::string not_written = "; the deck is not written (record=1, unit= 5).";

TEST(PlannedInputs, r29_AFifoAnotherUserPutsAtADeckNameIsLeftAloneAndNotProcessed)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    const run_folder run(block("125") + second_block("ok1"));
    const std::string fifo = run.path() + "/125.nji";
    ASSERT_TRUE(planted_by(*bob, run, [&] {
        ::umask(0);
        return ::mkfifo(fifo.c_str(), 0666) == 0;
    }));
    // Bob's reader stands by, so that a deck written into the FIFO would not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const child_outcome end = run.njoy("");
    char byte = 0;
    EXPECT_EQ(0, ::read(reader, &byte, 1));
    ::close(reader);
    EXPECT_EQ(end.status, 4) << end.err;
    EXPECT_NE(end.err.find("The material of the block 125 is not processed by --njoy: its deck "
                           "125.nji is a FIFO, a device or a socket, not a regular file" +
                           not_written),
              std::string::npos)
        << end.err;
    const std::vector<std::string> row = row_of(end.out, "125");
    ASSERT_EQ(row.size(), 9U) << end.out;
    EXPECT_EQ(row[3] + "|" + row[8], "not processed|its deck is a FIFO, a device or a socket, not a regular file");
    EXPECT_EQ(row_of(end.out, "ok1").at(3), "ok") << end.out;
    const struct stat st = entry_of(fifo);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_uid, bob->uid);
    EXPECT_EQ(files_in_lib(run, "125"), 0);
    EXPECT_FALSE(file_exists(run.log("125.status")));
}

TEST(PlannedInputs, r29_AFileAnotherUserLeftAtADeckNameIsNeitherReplacedNorRun)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    const run_folder run(block("125") + second_block("ok1"));
    const std::string deck = run.path() + "/125.nji";
    ASSERT_TRUE(planted_by(*bob, run, writes_whole(deck, "bob's deck\n")));
    for (const char* bobs : {"bob's deck\n", "moder\n20 -21/\nstop\n"}) {
        SCOPED_TRACE(bobs);
        // Bob rewrites his file between the runs, as he could between a plan and its job.
        ASSERT_TRUE(as_user(*bob, writes_whole(deck, bobs)));
        const child_outcome end = run.njoy("");
        EXPECT_EQ(end.status, 4) << end.err;
        EXPECT_NE(end.err.find("The material of the block 125 is not processed by --njoy: its "
                               "deck 125.nji belongs to another user" + not_written),
                  std::string::npos)
            << end.err;
        const std::vector<std::string> row = row_of(end.out, "125");
        ASSERT_EQ(row.size(), 9U) << end.out;
        EXPECT_EQ(row[3] + "|" + row[8], "not processed|its deck belongs to another user");
        EXPECT_EQ(read_file(deck), bobs);
        const struct stat st = entry_of(deck);
        EXPECT_EQ(st.st_uid, bob->uid);
        EXPECT_EQ(st.st_mode & 07777, 0666U);
        EXPECT_EQ(files_in_lib(run, "125"), 0);
        EXPECT_EQ(read_file(run.lib("xsdir")).find("125.ace"), std::string::npos);
    }
}

// The run's own deck after --plan, before ninja runs the job: left mode 0666 (an umask of 0)
// and rewritten by bob, the job reads bytes whose SHA-256 is not the plan's; given to bob with
// the planned bytes, it is no longer the run's user's file, which bob could rewrite while the
// job reads it. NJOY runs for neither.
TEST(PlannedInputs, r29_ADeckRewrittenOrGivenToAnotherUserAfterThePlanIsNotRun)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    struct row {
        const char* what;
        std::function<bool(const std::string& deck)> change;
        std::string message;
    };
    const row rows[] = {
        {"rewritten by bob",
         [&](const std::string& deck) {
             return ::chmod(deck.c_str(), 0666) == 0 &&
                    as_user(*bob, writes_whole(deck, read_file(deck) + "stop\n"));
         },
         "its SHA-256 is not that of the deck planned"},
        {"given to bob",
         [&](const std::string& deck) { return ::chown(deck.c_str(), bob->uid, bob->gid) == 0; },
         "it belongs to the user of uid " + std::to_string(bob->uid) + ", not to the run's"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const run_folder run(block("125"));
        ::chmod(run.path().c_str(), 0755);
        const child_outcome planned = run.njoy("", {"--plan"});
        ASSERT_EQ(planned.status, 0) << planned.err;
        ASSERT_TRUE(r.change(run.path() + "/125.nji"));
        const child_outcome end = run.ninja("");
        EXPECT_NE(end.status, 0) << end.out;
        EXPECT_EQ(status_line(run.log("125.status")), "deck changed||" + r.message);
        EXPECT_EQ(files_in_lib(run, "125"), 0);
        EXPECT_FALSE(fs::exists(run.path() + "/work/125"));
    }
}

// A checked run without --njoy writes the deck as ever (another user's file replaced keeping
// its owner) and says that --njoy would not; a dry run says so from a look at the name, and a
// FIFO there is looked at, not opened.
TEST(PlannedInputs, ACheckedRunSaysThatNjoyWouldNotWriteADeckOfAnotherUser)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    struct row {
        const char* option;
        bool fifo;  // bob's FIFO at the deck's name, not his file
        const char* why;
        const char* tally;
    };
    const row rows[] = {
        {"--check", false, "belongs to another user", "1 deck written"},
        {"--dry-run", false, "belongs to another user", "0 decks written"},
        {"--dry-run", true, "is a FIFO, a device or a socket, not a regular file", "0 decks written"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.option) + (r.fifo ? " FIFO" : " file"));
        const run_folder run(block("125"));
        const std::string deck = run.path() + "/125.nji";
        ASSERT_TRUE(planted_by(*bob, run, r.fifo ? std::function<bool()>([&] {
            return ::mkfifo(deck.c_str(), 0666) == 0;
        }) : writes_whole(deck, "bob's deck\n")));
        const child_outcome end = run_child(NJDECK_BINARY, {.args = {r.option, "materials.txt"},
                                                            .folder = run.path()});
        EXPECT_EQ(end.status, 4);
        EXPECT_EQ(end.err, "The material of the block 125 is not processed by --njoy: its deck "
                           "125.nji " + std::string(r.why) + ", so --njoy would not write the "
                           "deck (record=1, unit= 5).\nChecked 1 material block: " + r.tally +
                           ", 1 warning.\n");
        EXPECT_EQ(entry_of(deck).st_uid, bob->uid);
        if (!r.fifo) {
            EXPECT_EQ(read_file(deck).substr(0, 5),
                      std::string(r.option) == "--check" ? "moder" : "bob's");
        }
    }
}

// The file replaced by a new one (by rename) holding its bytes and one more, dated back.
void replace_older(const std::string& path)
{
    const std::string bytes = read_file(path);
    write_file(path + ".new", bytes + (path.ends_with(".endf") ? "\n" : std::string(1, '\0')));
    fs::permissions(path + ".new", fs::status(path).permissions());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 86400, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0), 0);
    fs::rename(path + ".new", path);
}

std::int64_t mtime_ns(const std::string& path)
{
    const struct stat st = entry_of(path);
    return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// NJOY as a wrapper script that runs a copy of the stand-in with a shared object of its own
// mapped (as NJOY2016's njoy maps libnjoy.so); moder waits a second, so that the job sees
// what NJOY maps.
struct own_njoy {
    std::string folder;
    std::string program = folder + "/njoy";
    std::string library = folder + "/libextra.so";
    std::string wrapper = folder + "/run-njoy";

    explicit own_njoy(std::string in) : folder(std::move(in))
    {
        fs::create_directory(folder);
        fs::copy_file(STAND_IN_NJOY, program);
        fs::copy_file(STAND_IN_EXTRA, library);
        // A sanitizer's runtime wants to be the first object loaded; here it need not be.
        write_file(wrapper, "#!/bin/sh\nLD_PRELOAD='" + library + "' ASAN_OPTIONS=verify_asan_link_order=0 "
                            "exec '" + program + "' \"$@\"\n");
        fs::permissions(wrapper, fs::perms::owner_all);
        fs::permissions(program, fs::perms::owner_all);
    }
};

// The manifest and lib/SHA256SUMS verify; a tape, NJOY's program and its shared object each
// touched rerun nothing, and each replaced by an older-dated file of other bytes reruns the
// material.
TEST(StandInNjoy, ManifestVerifiesAndRerunsByContent)
{
    const run_folder run(block("125"));
    const own_njoy njoy(run.path() + "/njoy");
    const std::string slow = "sleep:moder:1";
    const child_outcome first = run.njoy(slow, {}, njoy.wrapper);
    ASSERT_EQ(first.status, 0) << first.err;
    const child_outcome sums = run_child("/usr/bin/sha256sum", {.args = {"--quiet", "-c", "SHA256SUMS"},
                                                               .folder = run.path() + "/lib"});
    EXPECT_EQ(sums.status, 0) << sums.out << sums.err;
    const std::string manifest = read_file(run.lib("125.manifest"));
    for (const std::string& file : {njoy.program, njoy.library})
        EXPECT_NE(manifest.find("\t" + file + "\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\nnjoy\t"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\t" + njoy.wrapper + "\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\nnjoy_version\tnjoy 2016.78  03Feb25\n"), std::string::npos);
    EXPECT_NE(read_file(run.lib("manifest.tsv")).find("125\toutput\t"), std::string::npos);

    for (const std::string& changed : {run.tapes() + "/h1.endf", njoy.program, njoy.library}) {
        SCOPED_TRACE(changed);
        const std::int64_t made = mtime_ns(run.lib("125.ace"));
        ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), nullptr, 0), 0);
        const child_outcome touched = run.njoy(slow, {}, njoy.wrapper);
        EXPECT_EQ(touched.status, 0) << touched.err;
        EXPECT_EQ(mtime_ns(run.lib("125.ace")), made) << "a touched file reran the material";
        replace_older(changed);
        const child_outcome replaced = run.njoy(slow, {}, njoy.wrapper);
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_NE(mtime_ns(run.lib("125.ace")), made) << "an older file of other bytes reran nothing";
    }
    const child_outcome again = run_child("/usr/bin/sha256sum", {.args = {"--quiet", "-c", "SHA256SUMS"},
                                                                .folder = run.path() + "/lib"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
}

}  // namespace
}  // namespace njdeck::test
