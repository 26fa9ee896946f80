// The checks of NJOY's outputs, its messages counted from the listing and lib/xsdir: each
// check fails on one corruption of a good set of outputs and stays quiet on the rest, and on
// the texts that may hold what a number field must not.
#include "runner/njoy_messages.h"
#include "runner/output_checks.h"
#include "runner/xsdir_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace njdeck {
namespace {

using test::lines_of;
using test::scratch_folder;
using test::write_file;

// A good set of outputs of an H-1 deck, in the layout NJOY writes them, small.
std::map<std::string, std::string> good_outputs()
{
    return {
        {"tape27",
         "  1001.21c   0.999167  2.5852E-08   01/03/27\n"
         "1-H-1 from KESTA-2.1(ENDF/B-VI) NJOY 99.90 ZPK/OLMA Nov2004            mat 125\n"
         "      0         0.      0         0.      0         0.      0         0.\n"
         "      0         0.      0         0.      0         0.      0         0.\n"
         "      0         0.      0         0.      0         0.      0         0.\n"
         "      0         0.      0         0.      0         0.      0         0.\n"
         "        6     1001        1        0        0        0        0        0\n"
         "        0        0        0        0        0        0        0        0\n"
         "        1        0        0        0        0        0        0        0\n"
         "        0        0        0        0        0        0        0        0\n"
         "        0        0        0        0        0        0        0        0\n"
         "        0        0        0        0        0        0        0        0\n"
         "   1.00000000000E-11   2.00000000000E-11   3.00000000000E-11   4.00000000000E-11\n"
         "   5.00000000000E-11   6.00000000000E-11\n"},
        {"tape31",
         "1-H-1 from KESTA-2.1(ENDF/B-VI) NJOY 99.90 ZPK/OLMA Nov2004        0 0  0    0\n"
         " 1.001000+3 9.991673-1          0          1         -1          1 125 1451    1\n"
         " 3.000000+2 0.000000+0        175         42        221          0 125 1451    2\n"
         " 0.000000+0 1.00000+10 1.000000-5 1.000000-1 4.139900-1 5.315800-1 125 1451    3\n"
         "                                                                   125 1  099999\n"
         "                                                                     0 0  0    0\n"
         "                                                                    -1 0  0    0\n"},
        {"tape43",
         "KESTA-2.1 photo-atomic PENDF TAPE for 1-H-1                         1 0  0    0\n"
         " 1.000000+3 9.992414-1          0          1         -1          1 100 1451    1\n"
         " 0.000000+0 0.000000+0         42          0         46          0 100 1451    2\n"
         "                                                                    -1 0  0    0\n"},
        {"tape44",
         " 0v   matxs *kesta-2.1 h1    *     1\n"
         " 1d        2     3    27     1  5000    53\n"
         " 2d \n"
         "KESTA-2.1: 1-H-1 from ENDF/B-VI                                         \n"
         " 3d     n       g       nscat   ng      gscat   h1      \n"
         "   175    42     1     1     2     1     2     2     2     0\n"
         " 5d h1       9.99167E-01\n"
         " 7d          8.45361E-03 1.69150E-03\n"
         " 1.49180E+07 1.45500E+07\n"},
    };
}

constexpr std::string_view good_xsdir = "  1001.21c   0.999167 125.ace 0 1   1        6     0     0 2.585E-08";

output_expectations h1_expected()
{
    return expected_outputs({125, 100, "h1"}, 1001, 0.9991673);
}

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

run_class checked(const std::map<std::string, std::string>& files, std::string_view xsdir)
{
    const scratch_folder scratch;
    for (const auto& [name, text] : files)
        write_file(scratch.path() + "/" + name, text);
    return check_outputs(folder::open(scratch.path()), xsdir, h1_expected());
}

TEST(OutputChecks, GoodOutputsPass)
{
    const run_class result = checked(good_outputs(), good_xsdir);
    EXPECT_TRUE(result.ok()) << result.line();
}

TEST(OutputChecks, EachCorruptionItsClass)
{
    struct row {
        const char* tape;
        const char* from;
        const char* to;
        const char* line;  // the class's line; "ok" for a text no check reads as numbers
    };
    const row rows[] = {
        {"tape27", "1001.21c", "1002.21c",
         "output suspect: ACE ZAID: tape27 names 1002.21c, not 1001.21c of the neutron tape's ZA"},
        {"tape27", "2.5852E-08", "2.5852E-07",
         "output suspect: ACE temperature: tape27 gives 2.5852E-07 MeV, not 2.5852E-08"},
        {"tape27", "2.5852E-08", "2.5854E-08",
         "output suspect: ACE temperature: tape27 gives 2.5854E-08 MeV, not 2.5852E-08"},
        {"tape27", "0.999167", "0.999169",
         "output suspect: ACE AWR: tape27 gives 0.999169, not the neutron tape's 0.999167"},
        {"tape27", "6.00000000000E-11\n", "6.00000000000E-11\n   7.00000000000E-11\n",
         "output suspect: ACE length: NXS(1) is 6, but XSS holds 7 values"},
        {"tape27", "   5.00000000000E-11", "                 NaN",
         "output suspect: NaN: tape27 line 14"},
        {"tape27", "   2.00000000000E-11", "            Infinity",
         "output suspect: Inf: tape27 line 13"},
        {"tape27", "   2.00000000000E-11", "   *****************",
         "output suspect: ****: tape27 line 13"},
        {"tape27", "      0         0.      0", "      0        NaN      0",
         "output suspect: NaN: tape27 line 3"},
        {"tape27", "1-H-1 from", "NaN-Inf** from", "ok"},
        {"tape31", "125 1  099999", "126 1  099999",
         "output suspect: GENDF MAT: tape31 line 5 has MAT 126, not 125"},
        {"tape31", "        175 ", "        174 ",
         "output suspect: GENDF groups: tape31 has 174 groups, not 175"},
        {"tape31", "4.139900-1", "       NaN",
         "output suspect: NaN: tape31 line 4"},
        {"tape31", "5.315800-1", " -Infinity",
         "output suspect: Inf: tape31 line 4"},
        {"tape31", "1.000000-1", "**********",
         "output suspect: ****: tape31 line 4"},
        {"tape31", "1-H-1 from", "Inf and NaN", "ok"},
        {"tape43", "100 1451    1", "200 1451    1",
         "output suspect: GENDF MAT: tape43 line 2 has MAT 200, not 100"},
        {"tape43", "         42  ", "         41  ",
         "output suspect: GENDF groups: tape43 has 41 groups, not 42"},
        {"tape44", " 5d h1      ", " 5d h2      ",
         "output suspect: MATXS name: tape44's material is 'h2', not 'h1'"},
        {"tape44", " 1.45500E+07", "         NaN", "output suspect: NaN: tape44 line 9"},
        {"tape44", "2     3    27", "2     3 *****", "output suspect: ****: tape44 line 2"},
        {"tape44", "KESTA-2.1: 1-H-1", "NaN Inf ****: 1", "ok"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.tape) + ": " + r.to);
        std::map<std::string, std::string> files = good_outputs();
        files[r.tape] = replaced(files[r.tape], r.from, r.to);
        EXPECT_EQ(checked(files, good_xsdir).line(), r.line);
    }
}

TEST(OutputChecks, DirectoryLengthAgainstNxs)
{
    EXPECT_EQ(checked(good_outputs(), replaced(std::string(good_xsdir), "  6  ", "  7  ")).line(),
              "output suspect: xsdir length: tape28 gives the length 7, not NXS(1) 6");
    std::map<std::string, std::string> files = good_outputs();
    files["tape44"] = replaced(files["tape44"], " 5d h1       9.99167E-01\n", "");
    EXPECT_EQ(checked(files, good_xsdir).line(),
              "output suspect: MATXS name: tape44 has no material record (5d)");
}

TEST(OutputChecks, AwrWithinTheHeadersRounding)
{
    // The header's F12.6 rounds the tape's 0.9991673 to 0.999167: within half a unit of its
    // last decimal; the tape's 0.9991680 is not.
    EXPECT_TRUE(checked(good_outputs(), good_xsdir).ok());
    const scratch_folder scratch;
    for (const auto& [name, text] : good_outputs())
        write_file(scratch.path() + "/" + name, text);
    const output_expectations other = expected_outputs({125, 100, "h1"}, 1001, 0.9991680);
    EXPECT_EQ(check_outputs(folder::open(scratch.path()), good_xsdir, other).name,
              "output suspect: ACE AWR");
}

TEST(DeckFacts, FromTheMatxsrMaterialLine)
{
    const std::optional<deck_facts> facts =
        facts_of_deck("matxsr / Produce MATXS file\r\n1 2 2/\r\n'o''16' 825 800/\r\nstop\r\n");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mat, 825);
    EXPECT_EQ(facts->photo_mat, 800);
    EXPECT_EQ(facts->matxs_name, "o'16");
    EXPECT_FALSE(facts_of_deck("'h1' 125 100/\r\n"));
    EXPECT_FALSE(facts_of_deck("h1 125 100/\r\nstop\r\n"));
    EXPECT_EQ(zaid_of(95242), "95242.21c");
}

TEST(NjoyMessages, CountedUnderTheLastModule)
{
    message_scan scan;
    for (const char* line : {
             " ---message from early---before any module",
             " moder...change the mode of an endf tape or njoy output tape              0.0s",
             " heatr...prompt kerma                                                     0.0s",
             " ---message from hinit---mf6, mt 22 does not give recoil za=  9018",
             "                          one-particle recoil approx. used.",
             " doing h3       for nscat    ...     0.8s",
             " message from gamsum---file 12 not found.",
             " purr...probabalistic unresolved calculation                              0.0s",
             " ---message from purr---mat  828 has no resonance parameters  ",
         })
        scan.take(line);
    EXPECT_EQ(scan.count(), 3U);
    EXPECT_EQ(scan.table(), "module\troutine\tmessage\n"
                            "-\tearly\tbefore any module\n"
                            "heatr\thinit\tmf6, mt 22 does not give recoil za=  9018\n"
                            "purr\tpurr\tmat  828 has no resonance parameters\n");
}

TEST(Xsdir, SectionsAndContinuedLines)
{
    const std::vector<xsdir_entry> entries = {
        {1001, "0.999167", "  1001.21c   0.999167 125.ace 0 1   1    17764     0     0 2.585E-08"},
        // 82 columns as acer spaces it, 70 with one blank between its words.
        {95242, "240.015000", " 95242.21c  240.015000 am242.ace 0 1   1 12345678901     0     0 2.585E-08 ptable"},
        {1001, "0.999167", "  1001.21c   0.999167 h1b.ace 0 1   1    17764     0     0 2.585E-08"},
    };
    EXPECT_EQ(xsdir_text(entries),
              "atomic weight ratios\n"
              "   1001 0.999167\n"
              "  95242 240.015000\n"
              "directory\n"
              "  1001.21c   0.999167 125.ace 0 1   1    17764     0     0 2.585E-08\n"
              " 95242.21c 240.015000 am242.ace 0 1 1 12345678901 0 0 2.585E-08 ptable\n"
              "  1001.21c   0.999167 h1b.ace 0 1   1    17764     0     0 2.585E-08\n");
}

TEST(Xsdir, ContinuationKeepsEveryLineWithinEightyColumns)
{
    std::string line = "  1001.21c   0.999167 a-very-long-file-name-of-an-ace-file.ace 0 1 1 17764 0 0";
    for (int i = 0; i < 12; ++i)
        line += " 2.585E-08";
    const std::vector<std::string> lines = lines_of(continued_line(line));
    ASSERT_GT(lines.size(), 1U);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), xsdir_columns) << lines[i];
        EXPECT_EQ(lines[i].ends_with(" +"), i + 1 < lines.size()) << lines[i];
        joined += (i == 0 ? "" : " ") + lines[i].substr(0, lines[i].size() - (i + 1 < lines.size() ? 2 : 0));
    }
    std::string single_blanks;
    for (const char c : line)
        if (c != ' ' || (!single_blanks.empty() && single_blanks.back() != ' '))
            single_blanks += c;
    EXPECT_EQ(joined.substr(joined.find_first_not_of(' ')), single_blanks);
}

}  // namespace
}  // namespace njdeck
