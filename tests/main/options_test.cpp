// The command-line switches: any order, any number of times; arguments that do not begin
// with "--" change nothing; the first unknown "--" argument is kept for its diagnostic.
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace njdeck {
namespace {

TEST(ParseArguments, SwitchesInAnyOrderAndNumber)
{
    struct row {
        std::vector<const char*> args;
        bool check, dry_run, help, version;
        std::string unknown;
    };
    const row rows[] = {
        {{}, false, false, false, false, ""},
        {{"--check"}, true, false, false, false, ""},
        {{"--dry-run", "--check", "--dry-run"}, true, true, false, false, ""},
        {{"materials.txt", "42", "-h", "-check", "--check"}, true, false, false, false, ""},
        {{"--version", "--help"}, false, false, true, true, ""},
        {{"--Check", "--dry", "--check"}, true, false, false, false, "--Check"},
        {{"--"}, false, false, false, false, "--"},
        {{"--check=yes"}, false, false, false, false, "--check=yes"},
        {{"--help", "--x"}, false, false, true, false, "--x"},
    };
    for (const row& r : rows) {
        std::string shown;
        for (const char* a : r.args)
            shown += std::string(a) + " ";
        SCOPED_TRACE("arguments: " + shown);
        const parsed_arguments parsed = parse_arguments(r.args);
        EXPECT_EQ(parsed.run.check, r.check);
        EXPECT_EQ(parsed.run.dry_run, r.dry_run);
        EXPECT_EQ(parsed.help, r.help);
        EXPECT_EQ(parsed.version, r.version);
        EXPECT_EQ(std::string(parsed.unknown), r.unknown);
    }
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
