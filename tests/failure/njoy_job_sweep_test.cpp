// The per-deck job (njdeck --njoy-run) with each of its calls failing in turn, as the deck
// sweep fails the deck path's: a whole --njoy run of the failing build over one material
// whose lib/ holds an older run's five files, with the chosen call of the job failing (the
// run that plans and the summary fail nothing). A counting run finds how many calls of each
// kind the job makes; each is failed once, in a run of its own. NJOY is the stand-in.
//
// After an I/O call fails, lib/ holds the old five files of the key or the new five (or
// none), never a mix; lib/xsdir lists the key only for the new five; the job's
// status says which call failed, where it could still be written; and the run's status is
// 12. A failure the job gets past without loss (a close of a descriptor it only read, a
// status query that makes it run NJOY where it could have left lib/ as it was) ends as a run
// that nothing failed: the new five and ok. The calls that are no I/O end as the table
// `process_ends` says. How many waits for NJOY's output and end a job makes depends on how
// fast NJOY is, so a call of the counting run that a failing run does not reach fails
// nothing, and that run is not judged.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view key = "125";
const std::array<std::string, 5> suffixes = {".ace", ".xsdir", ".gendf", ".photon.gendf", ".matxs"};
const std::string list = "125\n1-H-1\n125 100\nENDF/B-VI\n1\n1.0e10\nh1\n\nEOF\n";

// What lib/ holds for the key.
enum class lib_set { old_five, new_five, none, mixed };

std::string old_text(const std::string& suffix) { return "an older run's " + suffix + "\n"; }

// A run folder of mode 0700 with the tapes, the list, and lib/ holding an older run's five
// files, older than every input, so that the run runs the key again.
class sweep_folder {
public:
    sweep_folder()
    {
        ::chmod(path().c_str(), 0700);
        fs::create_directory(path() + "/tapes");
        ::chmod((path() + "/tapes").c_str(), 0755);
        for (const char* tape : {"h1.endf", "h.endf"})
            fs::copy_file(std::string(RUNNER_TAPES) + "/" + tape, path() + "/tapes/" + tape);
        write_file(path() + "/materials.txt", list);
        fs::create_directory(path() + "/lib");
        ::chmod((path() + "/lib").c_str(), 0755);
        for (const std::string& suffix : suffixes) {
            const std::string file = lib(suffix);
            write_file(file, old_text(suffix));
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
        }
    }

    const std::string& path() const { return scratch_.path(); }
    std::string lib(const std::string& suffix) const { return path() + "/lib/" + std::string(key) + suffix; }

    // njdeck --njoy of the failing build, with the settings of its jobs' countdown.
    child_outcome run(std::vector<std::string> settings) const
    {
        settings.emplace_back("NJOY=" STAND_IN_NJOY);
        settings.emplace_back("NJDECK_CALLS_IN_MODE=--njoy-run");
        return run_child(NJDECK_FAILING_BINARY,
                         {.args = {"--njoy", "--tapes", path() + "/tapes", "materials.txt"},
                          .settings = settings,
                          .folder = path()});
    }

    lib_set in_lib() const
    {
        int old = 0;
        int fresh = 0;
        for (const std::string& suffix : suffixes) {
            if (!fs::exists(lib(suffix)))
                continue;
            (read_file(lib(suffix)) == old_text(suffix) ? old : fresh) += 1;
        }
        if (old == 5)
            return lib_set::old_five;
        if (fresh == 5)
            return lib_set::new_five;
        return old + fresh == 0 ? lib_set::none : lib_set::mixed;
    }

    bool xsdir_lists_key() const
    {
        return read_file(path() + "/lib/xsdir").find(" " + std::string(key) + ".ace ") !=
               std::string::npos;
    }

    // The status file's class, or "" when there is none.
    std::string status_class() const
    {
        for (const std::string& line : lines_of(read_file(path() + "/log/" + std::string(key) + ".status")))
            if (line.starts_with("class\t"))
                return line.substr(6);
        return {};
    }

private:
    scratch_folder scratch_;
};

const char* name_of(lib_set set)
{
    switch (set) {
    case lib_set::old_five: return "the old five";
    case lib_set::new_five: return "the new five";
    case lib_set::none: return "none";
    case lib_set::mixed: return "a mix";
    }
    return "?";
}

// The counts of a counting run's file, the kinds it made no call of left out.
std::map<std::string, int> counts_in(const std::string& path)
{
    std::map<std::string, int> found;
    std::ifstream file(path);
    std::string kind;
    int count = 0;
    while (file >> kind >> count)
        if (count > 0)
            found[kind] = count;
    return found;
}

// The calls of one job, by kind, from a counting run.
const std::map<std::string, int>& job_calls()
{
    static const std::map<std::string, int> counts = [] {
        const sweep_folder folder;
        const scratch_folder counts_folder;
        const std::string path = counts_folder.path() + "/counts";
        const child_outcome end = folder.run({"NJDECK_COUNT_CALLS=" + path});
        if (end.status != 0)
            throw std::runtime_error("the counting run failed: " + end.err);
        return counts_in(path);
    }();
    return counts;
}

// The calls that are no I/O, the error each fails with, and how the run ends then: its
// status, and what lib/ holds for the key.
struct process_end {
    const char* call;
    int error;
    int status;
    lib_set lib;
};
constexpr process_end process_ends[] = {
    // No NJOY is started: the job's own failure, lib/ as it was.
    {"pipe", EMFILE, 12, lib_set::old_five},
    {"fork", EAGAIN, 12, lib_set::old_five},
    {"setpgid", EPERM, 12, lib_set::old_five},
    {"prctl", EINVAL, 12, lib_set::old_five},
    {"execve", ENOEXEC, 12, lib_set::old_five},
    // NJOY's end cannot be told: its group is ended and the run is the job's own failure.
    {"waitpid", ECHILD, 12, lib_set::old_five},
    {"sigwait", EINVAL, 12, lib_set::old_five},
    // Only the end of what is left of NJOY's group after NJOY's end is asked: a failure
    // there loses nothing.
    {"kill", EPERM, 0, lib_set::new_five},
};

const process_end* process_end_of(const std::string& kind)
{
    for (const process_end& end : process_ends)
        if (kind == end.call)
            return &end;
    return nullptr;
}

class NjoyJobCallFails : public testing::TestWithParam<std::string> {};

TEST_P(NjoyJobCallFails, LibHoldsOneRunsFiveAndTheRunSaysWhatFailed)
{
    const std::string& kind = GetParam();
    const auto counted = job_calls().find(kind);
    if (counted == job_calls().end())
        GTEST_SKIP() << "the job makes no " << kind << " call";
    const process_end* expected = process_end_of(kind);
    for (int n = 1; n <= counted->second; ++n) {
        SCOPED_TRACE(kind + " call " + std::to_string(n) + " of " + std::to_string(counted->second));
        const sweep_folder folder;
        const scratch_folder counts_folder;
        const std::string counts = counts_folder.path() + "/counts";
        const int error = expected != nullptr ? expected->error : EIO;
        const child_outcome end = folder.run({"NJDECK_FAIL_CALL=" + kind, "NJDECK_FAIL_AT=" + std::to_string(n),
                                              "NJDECK_FAIL_ERRNO=" + std::to_string(error),
                                              "NJDECK_COUNT_CALLS=" + counts});
        if (counts_in(counts)[kind] < n)
            continue;
        const lib_set held = folder.in_lib();
        const std::string status = folder.status_class();
        EXPECT_NE(held, lib_set::mixed) << end.err;
        // lib/xsdir lists the key only for its new five; it may leave them out when a failure
        // kept the job from recording what made them (they are then not current by content).
        if (folder.xsdir_lists_key()) {
            EXPECT_EQ(held, lib_set::new_five) << name_of(held);
        }
        if (expected != nullptr) {
            EXPECT_EQ(end.status, expected->status) << end.err;
            EXPECT_EQ(held, expected->lib) << name_of(held);
            continue;
        }
        if (end.status == 0) {
            EXPECT_EQ(held, lib_set::new_five) << name_of(held);
            EXPECT_EQ(status, "ok");
            continue;
        }
        EXPECT_EQ(end.status, 12) << end.err;
        // The class of the job's own failure names the call (a failed look at a name in the
        // way of a rename counts as the rename) and the path.
        EXPECT_TRUE(status.empty() || status.starts_with("njdeck failed: ")) << "status " << status;
    }
}

// Every kind of call of the seam that a job can make.
INSTANTIATE_TEST_SUITE_P(EachKind, NjoyJobCallFails,
                         testing::Values("read", "write", "open", "fstat", "close", "flock",
                                         "poll", "pread", "rename", "unlink", "fstatat",
                                         "readdir", "stat", "fcntl", "symlink", "mkdir", "rmdir",
                                         "access", "getcwd", "readlink", "linkat", "fchmod",
                                         "ftruncate", "pipe", "fork", "execve", "waitpid",
                                         "kill", "prctl", "setpgid", "sigwait", "gethostname"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// No kind of call the job makes is left out of the sweep.
TEST(NjoyJobCalls, EveryKindTheJobMakesIsSwept)
{
    const std::vector<std::string> swept = {
        "read", "write", "open", "fstat", "close", "flock", "poll", "pread", "rename", "unlink",
        "fstatat", "readdir", "stat", "fcntl", "symlink", "mkdir", "rmdir", "access", "getcwd",
        "readlink", "linkat", "fchmod", "ftruncate", "pipe", "fork", "execve", "waitpid", "kill",
        "prctl", "setpgid", "sigwait", "gethostname"};
    for (const auto& [kind, count] : job_calls())
        EXPECT_NE(std::find(swept.begin(), swept.end(), kind), swept.end())
            << kind << " (" << count << " calls) is not swept";
}

}  // namespace
}  // namespace njdeck::test
