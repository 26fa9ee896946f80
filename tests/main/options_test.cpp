// The command-line arguments: switches in any order and number, at most one FILE, "--" ends
// the switches, and the first argument refused from the left is the one kept for its
// diagnostic.
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace njdeck {
namespace {

constexpr diag none = diag::endfile;  // stands for "nothing refused" in the table

std::string joined(const std::vector<const char*>& args)
{
    std::string shown;
    for (const char* a : args)
        shown += std::string(a) + " ";
    return shown;
}

// list: nullptr for no FILE.
void expect_list(const parsed_arguments& parsed, const char* list)
{
    EXPECT_EQ(parsed.list.has_value(), list != nullptr);
    if (parsed.list && list != nullptr) {
        EXPECT_EQ(*parsed.list, list);
    }
}

TEST(ParseArguments, SwitchesFileAndTheFirstRefusal)
{
    struct row {
        std::vector<const char*> args;
        bool check, dry_run, help, version;
        const char* list;  // nullptr: no FILE
        diag why;
        std::string refused;
    };
    const row rows[] = {
        {{}, false, false, false, false, nullptr, none, ""},
        {{"--check"}, true, false, false, false, nullptr, none, ""},
        {{"--dry-run"}, true, true, false, false, nullptr, none, ""},
        {{"--dry-run", "--check", "--dry-run"}, true, true, false, false, nullptr, none, ""},
        {{"--version", "--help"}, false, false, true, true, nullptr, none, ""},
        {{"-h"}, false, false, true, false, nullptr, none, ""},
        {{"materials.txt", "--check"}, true, false, false, false, "materials.txt", none, ""},
        {{"-"}, false, false, false, false, "-", none, ""},
        {{"--"}, false, false, false, false, nullptr, none, ""},
        {{"--", "-"}, false, false, false, false, "-", none, ""},
        {{"--", "--check"}, false, false, false, false, "--check", none, ""},
        {{"--", "--", "--check"}, false, false, false, false, "--", diag::second_list, "--check"},
        {{"a", "-x", "b"}, false, false, false, false, "a", diag::unknown_option, "-x"},
        {{"a", "b", "-x"}, false, false, false, false, "a", diag::second_list, "b"},
        {{"-", "a"}, false, false, false, false, "-", diag::second_list, "a"},
        {{"--Check", "--dry", "--check"}, false, false, false, false, nullptr,
         diag::unknown_option, "--Check"},
        {{"-check"}, false, false, false, false, nullptr, diag::unknown_option, "-check"},
        {{"--check=yes"}, false, false, false, false, nullptr, diag::unknown_option,
         "--check=yes"},
        {{"--help", "--x"}, false, false, true, false, nullptr, diag::unknown_option, "--x"},
        {{"---"}, false, false, false, false, nullptr, diag::unknown_option, "---"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("arguments: " + joined(r.args));
        const parsed_arguments parsed = parse_arguments(r.args);
        EXPECT_EQ(parsed.run.check, r.check);
        EXPECT_EQ(parsed.run.dry_run, r.dry_run);
        EXPECT_EQ(parsed.help, r.help);
        EXPECT_EQ(parsed.version, r.version);
        expect_list(parsed, r.list);
        EXPECT_EQ(parsed.refused.has_value(), r.why != none);
        if (parsed.refused && r.why != none) {
            EXPECT_EQ(parsed.refused->why, r.why);
            EXPECT_EQ(parsed.refused->argument, r.refused);
        }
    }
}

// --njoy implies --check, --plan implies --njoy, and --jobs and --timeout take the next
// argument, a whole number from 1 to their most, as their value.
TEST(ParseArguments, NjoySwitchesAndValues)
{
    struct row {
        std::vector<const char*> args;
        bool njoy, plan;
        unsigned jobs;
        double timeout;
        const char* list;
        const char* refused;  // nullptr: none; the value refused with 79
    };
    const row rows[] = {
        {{"--njoy", "l.txt"}, true, false, 0, 0, "l.txt", nullptr},
        {{"--plan"}, true, true, 0, 0, nullptr, nullptr},
        {{"--jobs", "4", "--njoy", "--timeout", "600"}, true, false, 4, 600, nullptr, nullptr},
        {{"--njoy", "--jobs", "1000"}, true, false, 1000, 0, nullptr, nullptr},
        {{"--njoy", "--jobs", "1001"}, true, false, 0, 0, nullptr, "1001"},
        {{"--njoy", "--jobs", "0"}, true, false, 0, 0, nullptr, "0"},
        {{"--njoy", "--jobs", "-2"}, true, false, 0, 0, nullptr, "-2"},
        {{"--njoy", "--timeout", "1.5"}, true, false, 0, 0, nullptr, "1.5"},
        {{"--njoy", "--timeout", "1000000"}, true, false, 0, 1'000'000, nullptr, nullptr},
        {{"--njoy", "--timeout", "1000001"}, true, false, 0, 0, nullptr, "1000001"},
        {{"--njoy", "--jobs", "--check"}, true, false, 0, 0, nullptr, "--check"},
        {{"--", "--jobs"}, false, false, 0, 0, "--jobs", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.size() > 1 ? std::string(r.args[1]) : std::string(r.args[0]));
        const parsed_arguments parsed = parse_arguments(r.args);
        EXPECT_EQ(parsed.njoy.enabled, r.njoy);
        EXPECT_EQ(parsed.run.check, r.njoy);
        EXPECT_EQ(parsed.njoy.plan_only, r.plan);
        EXPECT_EQ(parsed.njoy.jobs, r.jobs);
        EXPECT_EQ(parsed.njoy.timeout_seconds, r.timeout);
        EXPECT_EQ(parsed.list.has_value(), r.list != nullptr);
        ASSERT_EQ(parsed.refused.has_value(), r.refused != nullptr);
        if (r.refused != nullptr) {
            EXPECT_EQ(parsed.refused->why, diag::option_value);
            EXPECT_EQ(parsed.refused->argument, r.refused);
        }
    }
    const std::vector<const char*> last = {"--njoy", "--timeout"};
    const parsed_arguments missing = parse_arguments(last);
    ASSERT_TRUE(missing.refused);
    EXPECT_EQ(missing.refused->argument.data(), nullptr);
    EXPECT_EQ(missing.refused->option, "--timeout");
}

// --tapes takes the next argument, whatever it begins with, or the text after "=";
// without a folder, or with an empty one, it is refused.
TEST(ParseArguments, TapeFolders)
{
    struct row {
        std::vector<const char*> args;
        std::vector<std::string> folders;
        const char* list;  // nullptr: no FILE
        std::string refused;
    };
    const row rows[] = {
        {{"--tapes", "a", "list", "--tapes=b/c"}, {"a", "b/c"}, "list", ""},
        {{"--tapes", "--check"}, {"--check"}, nullptr, ""},
        {{"--tapes", "-"}, {"-"}, nullptr, ""},
        {{"--", "--tapes", "a"}, {}, "--tapes", "a"},
        {{"--tapes"}, {}, nullptr, "--tapes without a folder"},
        {{"--tapes="}, {}, nullptr, "--tapes without a folder"},
        {{"--tapes", ""}, {}, nullptr, "--tapes without a folder"},
        {{"--tapesx", "a"}, {}, nullptr, "--tapesx"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("arguments: " + joined(r.args));
        const parsed_arguments parsed = parse_arguments(r.args);
        EXPECT_EQ(parsed.run.tape_folders, r.folders);
        expect_list(parsed, r.list);
        EXPECT_EQ(parsed.refused.has_value(), !r.refused.empty());
        if (parsed.refused) {
            EXPECT_EQ(parsed.refused->argument, r.refused);
        }
    }
}

// --slurm implies --njoy; --mem takes a size in MiB, or in GiB with a G.
TEST(ParseArguments, SlurmAndItsMemory)
{
    struct row {
        std::vector<const char*> args;
        bool slurm;
        std::uint64_t mib;
        const char* refused;  // nullptr: none; the value refused with 79
    };
    const row rows[] = {
        {{"--slurm"}, true, 0, nullptr},
        {{"--slurm", "--mem", "4096"}, true, 4096, nullptr},
        {{"--mem", "3000M", "--slurm"}, true, 3000, nullptr},
        {{"--slurm", "--mem", "4G"}, true, 4096, nullptr},
        {{"--slurm", "--mem", "0"}, true, 0, "0"},
        {{"--slurm", "--mem", "4g"}, true, 0, "4g"},
        {{"--slurm", "--mem", "G"}, true, 0, "G"},
        {{"--slurm", "--mem", "1.5G"}, true, 0, "1.5G"},
        {{"--slurm", "--mem", "8192G"}, true, 8'388'608, nullptr},
        {{"--slurm", "--mem", "8193G"}, true, 0, "8193G"},
        {{"--slurm", "--mem", "8388609"}, true, 0, "8388609"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.back());
        const parsed_arguments parsed = parse_arguments(r.args);
        EXPECT_EQ(parsed.njoy.slurm, r.slurm);
        EXPECT_TRUE(parsed.njoy.enabled);
        EXPECT_EQ(parsed.njoy.memory_mib, r.mib);
        ASSERT_EQ(parsed.refused.has_value(), r.refused != nullptr);
        if (r.refused != nullptr) {
            EXPECT_EQ(parsed.refused->why, diag::option_value);
            EXPECT_EQ(parsed.refused->argument, r.refused);
        }
    }
}

// A refused value names its option and what that option takes.
TEST(ParseArguments, RefusedValueSaysWhatItsOptionTakes)
{
    const std::pair<const char*, std::string_view> options[] = {
        {"--jobs", "a whole number of runs from 1 to 1000"},
        {"--timeout", "a whole number of seconds from 1 to 1000000"},
        {"--mem", "a memory size in MiB (4096) or GiB (4G)"},
    };
    for (const auto& [option, takes] : options) {
        const std::vector<const char*> args = {"--njoy", option, "x"};
        const parsed_arguments parsed = parse_arguments(args);
        ASSERT_TRUE(parsed.refused) << option;
        EXPECT_EQ(parsed.refused->option, option);
        EXPECT_EQ(parsed.refused->takes, takes);
    }
}

// --list goes with --tapes and --sigz alone: beside another mode or a FILE it is refused
// (56), in words that say what it was refused beside; --sigz takes the next argument as its
// values, refused (79) unless a checked run takes them without a word.
TEST(ParseArguments, ListAndItsSigmaZeroValues)
{
    struct row {
        std::vector<const char*> args;
        std::size_t values;     // of --sigz, when nothing is refused
        diag why;
        std::string refused;
    };
    const row rows[] = {
        {{"--list", "--tapes", "t"}, 1, none, ""},
        {{"--sigz", "1e10,1e4", "--list"}, 2, none, ""},
        {{"--list", "--check"}, 0, diag::unknown_option, "--check with --list"},
        {{"--dry-run", "--list"}, 0, diag::unknown_option, "--dry-run with --list"},
        {{"--list", "--njoy"}, 0, diag::unknown_option, "--njoy with --list"},
        {{"--list", "--plan"}, 0, diag::unknown_option, "--plan with --list"},
        {{"--list", "--slurm"}, 0, diag::unknown_option, "--slurm with --list"},
        {{"--list", "list.txt"}, 0, diag::unknown_option, "--list with a FILE"},
        {{"--list", "-"}, 0, diag::unknown_option, "--list with a FILE"},
        {{"--sigz", "1e10"}, 0, diag::unknown_option, "--sigz without --list"},
        {{"--list", "--sigz", "1e4"}, 0, diag::option_value, "1e4"},
        {{"--list", "--sigz", "--check"}, 0, diag::option_value, "--check"},
        {{"--list", "-x"}, 0, diag::unknown_option, "-x"},  // the first refusal is kept
    };
    for (const row& r : rows) {
        SCOPED_TRACE("arguments: " + joined(r.args));
        const parsed_arguments parsed = parse_arguments(r.args);
        ASSERT_EQ(parsed.refused.has_value(), r.why != none);
        if (parsed.refused) {
            EXPECT_EQ(parsed.refused->why, r.why);
            EXPECT_EQ(parsed.refused->argument, r.refused);
            continue;
        }
        EXPECT_TRUE(parsed.writes_list);
        EXPECT_EQ(parsed.sigz.count, r.values);
    }
    const std::vector<const char*> missing = {"--list", "--sigz"};
    const parsed_arguments parsed = parse_arguments(missing);
    ASSERT_TRUE(parsed.refused);
    EXPECT_EQ(parsed.refused->argument.data(), nullptr);
    EXPECT_EQ(parsed.refused->option, "--sigz");
    EXPECT_EQ(parsed.refused->takes, list_sigz_takes);
}

TEST(ParseArguments, StandardInputWithoutFileOrWithDash)
{
    const std::vector<const char*> none_given, dash = {"-"}, file = {"list.txt"};
    EXPECT_TRUE(parse_arguments(none_given).reads_standard_input());
    EXPECT_TRUE(parse_arguments(dash).reads_standard_input());
    EXPECT_FALSE(parse_arguments(file).reads_standard_input());
}

// The --version text is the program's name and the version CMake gives the project, on one
// line. Mutations: a version typed into the source that the project's version has left
// behind, or another part of it passed (PROJECT_VERSION_MAJOR); the line end dropped.
TEST(VersionText, IsTheProjectVersionOnOneLine)
{
    EXPECT_EQ("njdeck " NJDECK_PROJECT_VERSION "\n", version_text());
}

}  // namespace
}  // namespace njdeck
