// The runner's pieces that need no NJOY: the words of build.ninja, the classes told from what
// NJOY really printed (njoy_output/ holds its terminal output of real runs), the status
// files, the plan's order, its record of the inputs through the job's arguments, and the
// table.
#include "runner/classify.h"
#include "runner/njoy_job.h"
#include "runner/plan.h"
#include "runner/planned_inputs.h"
#include "runner/shell_words.h"
#include "runner/status_file.h"
#include "runner/summary.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace njdeck {
namespace {

TEST(PlainFileKey, OnlyANameOfItsOwn)
{
    for (const char* key : {"125", "u235", "a b", "a$b", "a:b", "it's", "U-235", "x."})
        EXPECT_TRUE(is_plain_file_key(key)) << key;
    for (const char* key : {"", ".", "..", ".x", "-x", "a/b", "/", "a\tb", "a\x7f"})
        EXPECT_FALSE(is_plain_file_key(key)) << key;
}

TEST(NinjaWords, PathsAndValuesEscapedCommandsQuoted)
{
    std::string path;
    put_ninja_path(path, "/t/a b:c$d");
    EXPECT_EQ(path, "/t/a$ b$:c$$d");
    std::string value;
    put_ninja_value(value, "a b:$x");
    EXPECT_EQ(value, "a b:$$x");
    std::string word;
    put_shell_word(word, "it's $HOME `x`");
    EXPECT_EQ(word, "'it'\\''s $HOME `x`'");
    EXPECT_FALSE(ninja_can_hold("a\nb"));
    EXPECT_FALSE(ninja_can_hold(std::string_view("a\0b", 3)));
    EXPECT_TRUE(ninja_can_hold("a b"));
}

std::string njoy_output(const char* name)
{
    std::ifstream in(std::string(NJOY_OUTPUT_FOLDER) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ClassifyRun, FromWhatNjoyPrinted)
{
    struct row {
        const char* output;
        njoy_end end;
        std::vector<std::string> missing;
        const char* line;
    };
    const row rows[] = {
        {"ok.log", {0, 0, false, 0}, {}, "ok"},
        {"mat_not_on_tape.log", {77, 0, false, 0}, {}, "njoy error in moder: mat 126 mf 0 mt  0 not on tape  20"},
        {"neutron_tape_as_tape40.log", {77, 0, false, 0}, {},
         "njoy error in moder: mat 100 mf 0 mt  0 not on tape  40"},
        {"neutron_tape_as_photo_tape.log", {77, 0, false, 0}, {},
         "njoy error in gaminr: mat 125 mf23 mt501 not on tape  42"},
        {"cut_tape.log", {2, 0, false, 0}, {},
         "runtime error in moder: End of file (unit = 20, file = 'tape20')"},
        {"no_tape20.log", {2, 0, false, 0}, {},
         "runtime error in moder: Cannot open file 'tape20': No such file or directory (unit = 20)"},
        {"ok.log", {0, 0, false, 0}, {"tape43"}, "output missing: tape43"},
        {"ok.log", {0, SIGSEGV, false, 0}, {}, "killed by SIGSEGV in matxsr"},
        {"ok.log", {0, 0, true, 600}, {}, "timeout after 600 s in matxsr"},
        {"mat_not_on_tape.log", {0, 0, false, 0}, {}, "njoy error in moder: NJOY ended after 1 of the 13 modules"},
        {"mat_not_on_tape.log", {1, 0, false, 0}, {}, "njoy error in moder: mat 126 mf 0 mt  0 not on tape  20"},
    };
    for (const row& r : rows)
        EXPECT_EQ(classify_run(r.end, njoy_output(r.output), r.missing).line(), r.line) << r.output;
}

TEST(ClassifyRun, GlibcAbortAndAStatusWithoutAMessage)
{
    const std::string aborted = " moder...    0.0s\n reconr...   0.1s\ndouble free or corruption (out)\n";
    EXPECT_EQ(classify_run({0, SIGABRT, false, 0}, aborted, {}).line(),
              "killed by SIGABRT in reconr: double free or corruption (out)");
    EXPECT_EQ(classify_run({3, 0, false, 0}, " moder...    0.0s\n", {}).line(),
              "njoy error in moder: exit status 3");
}

// Each signal the name table holds by its name; one it lacks by its number.
TEST(ClassifyRun, TheSignalThatEndedNjoyByNameOrNumber)
{
    const std::pair<int, std::string> rows[] = {
        {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},
        {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGXCPU, "SIGXCPU"},
        {SIGUSR1, "signal " + std::to_string(SIGUSR1)},
    };
    for (const auto& [signal, name] : rows)
        EXPECT_EQ(classify_run({0, signal, false, 0}, " moder...    0.0s\n", {}).line(),
                  "killed by " + name + " in moder");
}

TEST(ClassifyRun, TheThirteenModulesOfTheDeck)
{
    const auto modules = deck_modules();
    ASSERT_EQ(modules.size(), 13U);
    EXPECT_EQ(modules.front(), "moder");
    EXPECT_EQ(modules[11], "gaminr");
    EXPECT_EQ(modules.back(), "matxsr");
    const std::vector<std::string> run = modules_run(njoy_output("ok.log"));
    EXPECT_TRUE(std::equal(run.begin(), run.end(), modules.begin(), modules.end()));
}

// A timeout's class gives the bound as --timeout gave it: whole seconds without a fraction.
// The job's own failure is the one class that makes the run's status 12.
TEST(RunClass, TimeoutAsGivenAndTheJobsOwnFailure)
{
    EXPECT_EQ(class_names::timeout_after(600), "timeout after 600 s");
    EXPECT_EQ(class_names::timeout_after(0.5), "timeout after 0.500000 s");
    const run_class own{class_names::own_failure("rename /run/lib/125.gendf: Is a directory"), {}, {}};
    EXPECT_EQ(own.name, "njdeck failed: rename /run/lib/125.gendf: Is a directory");
    EXPECT_TRUE(own.own_failure());
    EXPECT_FALSE(own.ok());
    const run_class failed{class_names::njoy_error(), "moder", {}};
    EXPECT_FALSE(failed.own_failure());
    const run_class ok{class_names::ok(), {}, {}};
    EXPECT_TRUE(ok.ok());
}

TEST(StatusFile, ReadBackAsWritten)
{
    const njoy_identity njoy{{{"/opt/njoy/njoy", std::string(64, 'a')},
                              {"/opt/njoy/lib njoy.so", std::string(64, 'b')}}};
    job_status status{{"njoy error", "moder", "mat 126\tnot on tape 20"},
                      0.25, 0.5, 1.0e9, 1.0e9 + 1, 25, 0, {"d", "n", "p"}, njoy, "njoy 2016.78  03Feb25"};
    status.peak_memory_bytes = 406'847'488;
    const std::optional<job_status> back = parse_status(status_text(status));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->peak_memory_bytes, 406'847'488U);
    EXPECT_EQ(back->result.line(), "njoy error in moder: mat 126 not on tape 20");
    EXPECT_DOUBLE_EQ(back->njoy_seconds, 0.25);
    EXPECT_DOUBLE_EQ(back->ended, 1.0e9 + 1);
    EXPECT_EQ(back->njoy_warnings, 25U);
    EXPECT_EQ(back->inputs, status.inputs);
    EXPECT_EQ(back->njoy.objects, njoy.objects);
    EXPECT_EQ(back->njoy_version, "njoy 2016.78  03Feb25");
    EXPECT_FALSE(parse_status(""));
    EXPECT_FALSE(parse_status("module\tmoder\n"));
}

planned_block block(const char* key, std::int32_t nsigz, std::uint64_t bytes)
{
    planned_block b;
    b.key = key;
    b.label = "1-H-1";
    b.matn = 125;
    b.matg = 100;
    b.nsigz = nsigz;
    b.deck = std::string("/run/") + key + ".nji";
    b.neutron = "/tapes/n 1.endf";
    b.photo = "/tapes/p:1.endf";
    b.tape_bytes = bytes;
    b.inputs.deck_sha256.fill(0xa5);
    b.inputs.deck_sha256.back() = 0x0f;
    b.inputs.deck = {2049, 7, 1753, 1798963943817543364, 1798963943817543365};
    b.inputs.neutron = {2049, 8, 671232, -1, 0};
    b.inputs.photo = {18446744073709551615ULL, 9, 0, 1, 2};
    return b;
}

TEST(PlannedInputs, TextsReadBackAndNothingElse)
{
    const file_identity identity{18446744073709551615ULL, 1, 2, -3, 9223372036854775807};
    EXPECT_EQ(identity_text(identity), "18446744073709551615:1:2:-3:9223372036854775807");
    EXPECT_EQ(parse_identity(identity_text(identity)), identity);
    for (const char* wrong : {"", "1:2:3:4", "1:2:3:4:5:6", "1:2:x:4:5", "1:2:3:4:5 ", " 1:2:3:4:5",
                              "1::3:4:5", "-1:2:3:4:5", "18446744073709551616:1:2:3:4"})
        EXPECT_FALSE(parse_identity(wrong)) << wrong;
    sha256_digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest.at(i) = static_cast<std::uint8_t>(i * 8 + 7);
    const std::string text = digest_text(digest);
    EXPECT_EQ(text, "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
    EXPECT_EQ(parse_digest(text), digest);
    EXPECT_EQ(parse_digest("070F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7FF"), digest);
    EXPECT_FALSE(parse_digest(text.substr(1)));
    EXPECT_FALSE(parse_digest(text + "0"));
    EXPECT_FALSE(parse_digest("g" + text.substr(1)));
}

// The job's arguments as build.ninja gives them.
std::vector<const char*> after_switch(const std::vector<std::string>& argv)
{
    std::vector<const char*> rest;
    for (std::size_t i = 2; i < argv.size(); ++i)
        rest.push_back(argv[i].c_str());
    return rest;
}

TEST(Plan, LongestFirstByResonanceLinesAndSigmaZeroCount)
{
    // a: 500 lines of resonance data, one value; b: 10 lines, 7 values; d: none, 7 values; e:
    // a tape whose directory gave no count, taken by its size (810,000 bytes: 200 lines).
    std::vector<planned_block> blocks = {block("d", 7, 1000), block("b", 7, 1000),
                                         block("c", 2, 1000), block("a", 1, 1000),
                                         block("e", 1, 810'000)};
    blocks[0].resonance_lines = 0;
    blocks[1].resonance_lines = 10;
    blocks[2].not_processed = "no neutron tape holds MAT 125";
    blocks[3].resonance_lines = 500;
    const plan_setup setup{"/bin/njdeck", "/bin/njoy", "/nowhere", 0};
    const std::vector<planned_job> jobs = plan_jobs(blocks, setup);
    std::vector<std::string> order;
    for (const planned_job& job : jobs)
        order.push_back(job.key);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "e", "b", "d"}));
    // Sb-124's 499 lines with one value took 207 s of NJOY's time; H-1's run of 7 values 28 s.
    EXPECT_NEAR(expected_seconds(499, 0, 1), 207, 10);
    EXPECT_NEAR(expected_seconds(3, 0, 7), 24, 5);
    EXPECT_EQ(jobs[0].memory_bytes, 400ULL << 20);
    EXPECT_EQ(jobs[0].argv.front(), "/bin/njdeck");
    EXPECT_EQ(jobs[0].argv[1], "--njoy-run");
    EXPECT_FALSE(jobs[0].current);
}

TEST(Plan, ARerunTakesEachJobsLengthAndMemoryFromItsLastRun)
{
    const test::temp_dir run;
    ASSERT_EQ(::mkdir("log", 0755), 0);
    job_status slow{{"ok", "-", "-"}, 90, 91, 1e9, 1e9 + 91, 0, 0, {}, {}, {}};
    slow.peak_memory_bytes = 600ULL << 20;
    test::write_file("log/small.status", status_text(slow));
    job_status quick{{"ok", "-", "-"}, 2, 3, 1e9, 1e9 + 3, 0, 0, {}, {}, {}};
    test::write_file("log/large.status", status_text(quick));
    std::vector<planned_block> blocks = {block("large", 7, 1000), block("small", 1, 1000),
                                         block("new", 1, 1000)};
    blocks[0].resonance_lines = 500;  // about 2,000 s by its tape, 2 s as measured
    blocks[1].resonance_lines = 0;    // about 1 s by its tape, 90 s as measured
    blocks[2].resonance_lines = 100;  // never run: about 42 s
    const plan_setup setup{"/bin/njdeck", "/bin/njoy", run.path(), 0};
    const std::vector<planned_job> jobs = plan_jobs(blocks, setup);
    ASSERT_EQ(jobs.size(), 3U);
    EXPECT_EQ(jobs[0].key, "small");
    EXPECT_EQ(jobs[0].memory_bytes, 600ULL << 20);
    EXPECT_EQ(jobs[1].key, "new");
    EXPECT_EQ(jobs[1].memory_bytes, 400ULL << 20);
    EXPECT_EQ(jobs[2].key, "large");
    EXPECT_EQ(jobs[2].memory_bytes, 400ULL << 20);  // its status does not know its memory
}

TEST(Plan, TheJobReadsBackThePlannedInputsFromItsArguments)
{
    const plan_setup setup{"/bin/njdeck", "/bin/njoy", "/run", 30};
    const planned_block planned = block("a", 1, 1000);
    const std::vector<std::string> argv = job_command(setup.program, job_of(planned, setup));
    job_arguments job;
    const std::vector<const char*> rest = after_switch(argv);
    EXPECT_EQ(parse_job_arguments(rest, job), "");
    EXPECT_EQ(job.planned, planned.inputs);
    EXPECT_EQ(job.deck, "/run/a.nji");
    EXPECT_DOUBLE_EQ(job.timeout_seconds, 30);

    struct row {
        const char* option;
        const char* value;  // nullptr: the option and its value left out
        const char* wrong;
    };
    const row rows[] = {
        {"--sha256", nullptr, "--sha256 is missing"},
        {"--photo-id", nullptr, "--photo-id is missing"},
        {"--sha256", "abc", "--sha256 takes 64 hexadecimal digits, not abc"},
        {"--neutron-id", "1:2:3:4", "--neutron-id takes DEVICE:INODE:SIZE:MTIME:CTIME, not 1:2:3:4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option);
        std::vector<std::string> changed = argv;
        const auto at = std::find(changed.begin(), changed.end(), r.option);
        ASSERT_NE(at, changed.end());
        if (r.value == nullptr)
            changed.erase(at, at + 2);
        else
            *(at + 1) = r.value;
        job_arguments other;
        const std::vector<const char*> words = after_switch(changed);
        EXPECT_EQ(parse_job_arguments(words, other), r.wrong);
    }
}

TEST(Plan, BuildNinjaEscapesEveryPathAndQuotesEveryWord)
{
    const std::vector<planned_block> blocks = {block("a b$", 1, 1000)};
    const plan_setup setup{"/bin/njdeck", "/bin/njoy", "/run", 30};
    const std::vector<planned_job> jobs = plan_jobs(blocks, setup);
    const std::vector<std::string> summary = {"/bin/njdeck", "--njoy-summary", "/run"};
    const std::string text = build_ninja_text(jobs, blocks, setup, summary, 3);
    EXPECT_NE(text.find("build lib/a$ b$$.ace lib/a$ b$$.xsdir lib/a$ b$$.gendf "
                        "lib/a$ b$$.photon.gendf lib/a$ b$$.matxs lib/a$ b$$.manifest "
                        "log/a$ b$$.status: njoy_run "
                        "/run/a$ b$$.nji /tapes/n$ 1.endf /tapes/p$:1.endf /bin/njoy\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  job = '/bin/njdeck' '--njoy-run' '--key' 'a b$$' '--deck' '/run/a b$$.nji'"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("'--timeout' '30'\n"), std::string::npos);
    EXPECT_NE(text.find("build /tapes/n$ 1.endf: phony\n"), std::string::npos);
    EXPECT_NE(text.find("build /bin/njoy: phony\n"), std::string::npos);
    EXPECT_NE(text.find("build jobs: phony log/a$ b$$.status\n"), std::string::npos);
    EXPECT_NE(text.find("default summary\n"), std::string::npos);
    // Every NJOY run is in the pool of the runs at once, and a summary with warnings alone
    // passes.
    EXPECT_NE(text.find("\npool njoy\n  depth = 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("rule njoy_run\n  command = $job || test $$? -eq 8\n"
                        "  description = NJOY $key\n  pool = njoy\n  restat = 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rule njoy_summary\n  command = $summary || test $$? -eq 4\n"),
              std::string::npos)
        << text;
}

TEST(Plan, TableReadBack)
{
    std::vector<planned_block> blocks = {block("a", 1, 1000), block("b", 2, 1000)};
    blocks[1].not_processed = "no photo-atomic tape holds MAT 100";
    blocks[1].record = 9;
    const plan_setup setup{"/bin/njdeck", "/bin/njoy", "/run", 0};
    const std::optional<read_plan> plan = parse_plan_table(plan_table_text(blocks, setup, 4));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->status, 4);
    EXPECT_EQ(plan->njoy, "/bin/njoy");
    ASSERT_EQ(plan->blocks.size(), 2U);
    EXPECT_EQ(plan->blocks[0].neutron, "/tapes/n 1.endf");
    EXPECT_TRUE(plan->blocks[0].processed());
    EXPECT_EQ(plan->blocks[1].not_processed, "no photo-atomic tape holds MAT 100");
    EXPECT_EQ(plan->blocks[1].record, 9U);
    EXPECT_EQ(plan->blocks[1].inputs, blocks[1].inputs);
}

TEST(Summary, TableColumnsLinedUp)
{
    const std::vector<summary_row> rows = {
        {"125", "1-H-1", "125", "ok", "", "12", "earlier", "2.6", ""},
        {"126", "1-H-1", "126", "njoy error", "moder", "0", "now", "0.0", "mat 126 not on tape 20"}};
    EXPECT_EQ(table_text(rows),
              "key  label  MAT  class       module  warnings  ran      seconds  message\n"
              "125  1-H-1  125  ok          -       12        earlier  2.6      -\n"
              "126  1-H-1  126  njoy error  moder   0         now      0.0      mat 126 not on tape 20\n");
    EXPECT_EQ(table_tsv(rows), "key\tlabel\tMAT\tclass\tmodule\twarnings\tran\tseconds\tmessage\n"
                               "125\t1-H-1\t125\tok\t\t12\tearlier\t2.6\t\n"
                               "126\t1-H-1\t126\tnjoy error\tmoder\t0\tnow\t0.0\tmat 126 not on tape 20\n");
}

}  // namespace
}  // namespace njdeck
