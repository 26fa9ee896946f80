// The job arrays of a plan: which rows, in which order, in which arrays; the manifest's
// fields; the script's directives; and the script itself run by bash, which must hand each
// row's words to exec as they stand, whatever they hold.
#include "runner/slurm_script.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace njdeck {
namespace {

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

planned_job job(std::string key, double cost, std::uint64_t memory, bool current = false)
{
    return {key, {"/bin/njdeck", "--njoy-run", key}, cost, memory, current};
}

slurm_settings at(std::string work_folder)
{
    slurm_settings settings;
    settings.work_folder = std::move(work_folder);
    return settings;
}

std::vector<std::string> keys_of(const slurm_plan& plan)
{
    std::vector<std::string> keys;
    for (const planned_job* row : plan.rows) {
        keys.push_back(row->key);
    }
    return keys;
}

struct array_row {
    std::size_t first_row, tasks;
    std::uint64_t memory_mib;
    bool operator==(const array_row&) const = default;
};

std::vector<array_row> arrays_of(const slurm_plan& plan)
{
    std::vector<array_row> rows;
    for (const slurm_array& a : plan.arrays) {
        rows.push_back({a.first_row, a.tasks, a.memory_mib});
    }
    return rows;
}

TEST(SlurmArrays, OnlyWhatIsNotCurrentByMemoryClassLongestFirstSplitAtTheArraySize)
{
    const std::vector<planned_job> plan = {
        job("a", 9, gib / 2), job("heavy", 8, 3 * gib), job("done", 7, gib / 2, true),
        job("b", 6, gib / 3), job("c", 5, gib / 2), job("d", 1, gib / 4)};
    slurm_settings settings = at("/w");
    settings.max_array_size = 2;
    const slurm_plan arrays = plan_arrays(plan, settings);
    EXPECT_EQ(keys_of(arrays), (std::vector<std::string>{"heavy", "a", "b", "c", "d"}));
    EXPECT_EQ(arrays_of(arrays),
              (std::vector<array_row>{{0, 1, 4096}, {1, 2, 512}, {3, 2, 512}}));

    slurm_settings one_class = settings;
    one_class.memory_bytes = gib;
    one_class.max_array_size = default_max_array_size;
    const slurm_plan overridden = plan_arrays(plan, one_class);
    EXPECT_EQ(keys_of(overridden), (std::vector<std::string>{"a", "heavy", "b", "c", "d"}));
    EXPECT_EQ(arrays_of(overridden), (std::vector<array_row>{{0, 5, 1024}}));
}

TEST(SlurmArrays, MemoryClassesArePowersOfTwoFromHalfAGibibyte)
{
    EXPECT_EQ(memory_class_mib(0), 512u);
    EXPECT_EQ(memory_class_mib(gib / 2), 512u);
    EXPECT_EQ(memory_class_mib(gib / 2 + 1), 1024u);
    EXPECT_EQ(memory_class_mib(5 * gib), 8192u);
}

TEST(SlurmArrays, NothingToRunIsNoArray)
{
    const std::vector<planned_job> plan = {job("done", 1, gib, true)};
    const slurm_plan arrays = plan_arrays(plan, at("/w"));
    EXPECT_TRUE(arrays.rows.empty());
    EXPECT_TRUE(arrays.arrays.empty());
    EXPECT_EQ(manifest_text(arrays), "");
}

TEST(SlurmManifest, OneRowPerJobItsKeyAndWordsTabSeparated)
{
    const std::vector<planned_job> plan = {{"H1", {"/bin/njdeck", "--njoy-run", "a b"}, 1, 0, false}};
    EXPECT_EQ(manifest_text(plan_arrays(plan, at("/w"))),
              "H1\t/bin/njdeck\t--njoy-run\ta b\n");
}

TEST(SlurmManifest, AFieldWithATabOrALineEndIsRefused)
{
    for (const std::string bad : {"a\tb", "a\nb", "a\rb"}) {
        const std::vector<planned_job> in_key = {job(bad, 1, 0)};
        EXPECT_THROW(manifest_text(plan_arrays(in_key, at("/w"))), unsafe_field);
        std::vector<planned_job> in_word = {job("k", 1, 0)};
        in_word[0].argv.push_back(bad);
        try {
            manifest_text(plan_arrays(in_word, at("/w")));
            ADD_FAILURE() << "no refusal";
        } catch (const unsafe_field& refused) {
            EXPECT_EQ(refused.key(), "k");
            EXPECT_EQ(refused.field(), bad);
        }
    }
}

std::vector<std::string> directives_of(const std::string& script)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        if (line.starts_with("#SBATCH ")) {
            lines.push_back(line.substr(8));
        }
        at = end + 1;
    }
    return lines;
}

TEST(SlurmScript, DirectivesOfTheFirstArrayTheTimeAndThePercentOnlyWhenAsked)
{
    const std::vector<planned_job> plan = {job("a", 2, gib), job("b", 1, gib / 2)};
    const slurm_settings plain = at("/w/lib");
    EXPECT_EQ(directives_of(sbatch_script(plan_arrays(plan, plain), plain)),
              (std::vector<std::string>{"--job-name=njdeck", "--array=0-0", "--mem=1024M",
                                        "--chdir=/w/lib", "--output=log/slurm-%A_%a.out"}));
    slurm_settings bounded = plain;
    bounded.jobs = 3;
    bounded.timeout_seconds = 120.5;
    EXPECT_EQ(directives_of(sbatch_script(plan_arrays(plan, bounded), bounded)),
              (std::vector<std::string>{"--job-name=njdeck", "--array=0-0%3", "--mem=1024M",
                                        "--time=4", "--chdir=/w/lib",
                                        "--output=log/slurm-%A_%a.out"}));
    bounded.manifest = "manifest-4f2a.tsv";
    EXPECT_EQ(sbatch_arguments(plan_arrays(plan, bounded).arrays[1], bounded),
              (std::vector<std::string>{"--array=0-0%3", "--mem=512M", "--chdir=/w/lib",
                                        "--time=4", "/w/lib/slurm/njdeck.sbatch", "1",
                                        "manifest-4f2a.tsv"}));
    // A folder that sbatch's directive parser could not take as one word is given only on
    // njdeck's own command line.
    for (const std::string odd : {"/w/a b", "/w/50%", "/w/it's"}) {
        const slurm_settings settings = at(odd);
        for (const std::string& line : directives_of(sbatch_script(plan_arrays(plan, settings), settings))) {
            EXPECT_FALSE(line.starts_with("--chdir")) << odd;
        }
    }
}

// Runs the script as the task of the array given, in a work folder whose manifest holds the
// rows; returns its exit status, its standard output in out.
int run_task(const std::string& work, const std::vector<planned_job>& plan,
             const std::string& task, const std::string& first, std::string& out)
{
    ::mkdir((work + "/slurm").c_str(), 0755);
    const slurm_settings settings = at(work);
    const slurm_plan arrays = plan_arrays(plan, settings);
    test::write_file(work + "/slurm/manifest.tsv", manifest_text(arrays));
    test::write_file(work + "/slurm/njdeck.sbatch", sbatch_script(arrays, settings));
    ::setenv("TASK_FOLDER", work.c_str(), 1);
    ::setenv("TASK_FIRST", first.c_str(), 1);
    const std::string command = "cd \"$TASK_FOLDER\" && SLURM_ARRAY_TASK_ID=" + task +
                                " bash slurm/njdeck.sbatch \"$TASK_FIRST\" >out 2>err";
    const int status = std::system(command.c_str());
    out = test::read_file(work + "/out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SlurmScript, ATaskExecsTheWordsOfItsRowAsTheyStand)
{
    const test::scratch_folder scratch;
    const std::string work = scratch.path() + "/it's a folder";
    ::mkdir(work.c_str(), 0755);
    const std::vector<std::string> hostile = {"$(touch pwned)", "`touch pwned`", "a  b", "'",
                                              "\"", "; touch pwned", "", "*", "$HOME"};
    std::vector<planned_job> plan = {job("first", 3, 0), job("second", 2, 0), job("third", 1, 0)};
    plan[1].argv = {"/usr/bin/printf", "[%s]\\n"};
    plan[1].argv.insert(plan[1].argv.end(), hostile.begin(), hostile.end());
    std::string out;
    ASSERT_EQ(run_task(work, plan, "0", "1", out), 0);
    std::string want;
    for (const std::string& word : hostile) {
        want += "[" + word + "]\n";
    }
    EXPECT_EQ(out, want);
    EXPECT_FALSE(test::file_exists(work + "/pwned"));

    plan[2].argv = {"/bin/sh", "-c", "exit 8"};
    EXPECT_EQ(run_task(work, plan, "1", "1", out), 8) << "row 1 + task 1 is the third row";
    EXPECT_EQ(run_task(work, plan, "1", "2", out), 2) << "there is no row 3";
    EXPECT_EQ(run_task(work, plan, "0", "x;y", out), 2);
}

// A submission's tasks read the manifest its second argument names, and no file that is not
// a manifest of slurm/.
TEST(SlurmScript, ATaskReadsTheManifestOfItsSubmission)
{
    const test::scratch_folder scratch;
    const std::vector<planned_job> plan = {{"k", {"/bin/sh", "-c", ": > ran-plan"}, 1, 0, false}};
    std::string out;
    ASSERT_EQ(run_task(scratch.path(), plan, "0", "0", out), 0);
    const std::vector<planned_job> own = {{"k", {"/bin/sh", "-c", ": > ran-own"}, 1, 0, false}};
    const slurm_settings settings = at(scratch.path());
    test::write_file(scratch.path() + "/slurm/manifest-09af.tsv", manifest_text(plan_arrays(own, settings)));
    ::setenv("TASK_FOLDER", scratch.path().c_str(), 1);
    for (const auto& [name, status] : {std::pair{"manifest-09af.tsv", 0}, {"manifest-../manifest.tsv", 2},
                                       {"../slurm/manifest-09af.tsv", 2}, {"manifest-.tsv", 2}}) {
        ::unlink((scratch.path() + "/ran-plan").c_str());
        ::setenv("TASK_MANIFEST", name, 1);
        const int ended = std::system(
            "cd \"$TASK_FOLDER\" && SLURM_ARRAY_TASK_ID=0 bash slurm/njdeck.sbatch 0 \"$TASK_MANIFEST\" 2>err");
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == status) << name;
        EXPECT_FALSE(test::file_exists(scratch.path() + "/ran-plan")) << name;
    }
    EXPECT_TRUE(test::file_exists(scratch.path() + "/ran-own"));
}

TEST(SlurmScript, AManifestThatIsALinkIsNotRead)
{
    const test::scratch_folder scratch;
    const std::vector<planned_job> plan = {{"k", {"/bin/sh", "-c", ": > ran"}, 1, 0, false}};
    std::string out;
    ASSERT_EQ(run_task(scratch.path(), plan, "0", "0", out), 0);
    ASSERT_TRUE(test::file_exists(scratch.path() + "/ran"));
    ::unlink((scratch.path() + "/ran").c_str());
    const std::string manifest = scratch.path() + "/slurm/manifest.tsv";
    ::rename(manifest.c_str(), (manifest + ".other").c_str());
    ASSERT_EQ(::symlink("manifest.tsv.other", manifest.c_str()), 0);
    ::setenv("TASK_FOLDER", scratch.path().c_str(), 1);
    const int status = std::system("cd \"$TASK_FOLDER\" && SLURM_ARRAY_TASK_ID=0 bash slurm/njdeck.sbatch 2>err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 12);
    EXPECT_FALSE(test::file_exists(scratch.path() + "/ran"));
}

TEST(SlurmConfig, TheArraySizeFromScontrol)
{
    EXPECT_EQ(max_array_size_of("MaxArraySize            = 2\n"), 2u);
    EXPECT_EQ(max_array_size_of("Configuration data as of 2026\nMailProg = /bin/mail\n"
                                "MaxArraySize            = 40001\nMaxJobCount = 10000\n"),
              40001u);
    EXPECT_EQ(max_array_size_of("MaxArraySizeX = 3\nMaxJobCount = 5\n"), std::nullopt);
    EXPECT_EQ(max_array_size_of(""), std::nullopt);
    EXPECT_EQ(config_value("AccountingStorageType   = accounting_storage/none\n",
                           "AccountingStorageType"),
              "accounting_storage/none");
}

}  // namespace
}  // namespace njdeck
