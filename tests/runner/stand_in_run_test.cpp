// njdeck --njoy end to end through the stand-in NJOY (tests/support/stand_in_njoy.cpp): ninja
// runs the per-deck jobs, the stand-in writes what NJOY writes, or fails in the way its fault
// setting chooses, and the table, the status files and lib/ say what became of each material.
// The tapes are the heads of the H-1 tapes, in tapes/.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> suffixes = {".ace", ".xsdir", ".gendf", ".photon.gendf", ".matxs"};

std::string block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1.0e10\nh1\n\n";
}

// A run folder of mode 0700 with the two tapes in tapes/ and the material list.
class run_folder {
public:
    explicit run_folder(const std::string& list)
    {
        ::chmod(scratch_.path().c_str(), 0700);
        fs::create_directory(tapes());
        for (const char* tape : {"h1.endf", "h.endf"})
            fs::copy_file(std::string(RUNNER_TAPES) + "/" + tape, tapes() + "/" + tape);
        write_file(path() + "/materials.txt", list + "EOF\n");
    }

    const std::string& path() const { return scratch_.path(); }
    std::string tapes() const { return path() + "/tapes"; }
    std::string lib(std::string_view name) const { return path() + "/lib/" + std::string(name); }
    std::string log(std::string_view name) const { return path() + "/log/" + std::string(name); }

    child_outcome njoy(const std::string& faults, std::vector<std::string> extra = {},
                       const std::string& njoy = STAND_IN_NJOY) const
    {
        std::vector<std::string> args = {"--njoy", "--tapes", tapes()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.emplace_back("materials.txt");
        return run_child(NJDECK_BINARY, {.args = args,
                                         .settings = {"NJOY=" + njoy, "STAND_IN_NJOY_FAULT=" + faults},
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

}  // namespace
}  // namespace njdeck::test
