// A tape whose end names another MAT than its head is read through for its other heads; a
// read of it that fails, in that read-through as in the looks at its head and its end, passes
// the tape over with warning 114, which names it, never a run that goes on with the heads the
// read found before it failed.
#include "failure/deck_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace njdeck::test {
namespace {

// Two materials of H-1 heads, MAT 125 and 128, each ended by its SEND, FEND and MEND.
std::string two_material_tape()
{
    std::string tape = " A tape of two materials for njdeck's tests                         1 0  0    0\n";
    for (const char* mat : {" 125", " 128"}) {
        for (const char* record : {" 1.001000+3 9.991673-1          0          0          0          5",
                                   " 0.000000+0 0.000000+0          0          0          0          6",
                                   " 1.000000+0 2.000000+7          0          0         10          8",
                                   " 0.000000+0 0.000000+0          0          0         87         10"})
            tape += std::string(record) + mat + " 1451\n";
        tape += std::string(66, ' ') + mat + " 1  099999\n";
        tape += std::string(66, ' ') + mat + " 0  0    0\n";
        tape += std::string(66, ' ') + "   0 0  0    0\n";
    }
    return tape + std::string(66, ' ') + "  -1 0  0    0\n";
}

int preads_of_a_run(const deck_run_setup& setup)
{
    const scratch_folder counts;
    deck_run_setup counted = setup;
    counted.settings.push_back("NJDECK_COUNT_CALLS=" + counts.path() + "/counts");
    const deck_run run = run_in_fresh_folder(NJDECK_FAILING_BINARY, counted);
    EXPECT_EQ(run.outcome.status, 4) << run.outcome.err;
    std::ifstream file(counts.path() + "/counts");
    std::string kind;
    int count = 0;
    while (file >> kind >> count)
        if (kind == "pread")
            return count;
    return 0;
}

TEST(TapeReadFails, EachReadOfATapeReadThroughPassesTheTapeOverWith114)
{
    const deck_run_setup setup{.input = "125\n1-H-1\n125 100\nENDF/B-VI\n1\n1.0e10\nh1\n\nEOF\n",
                               .before = {{"two.endf", two_material_tape()}},
                               .args = {"--check", "--dry-run", "--tapes", "."}};
    const int preads = preads_of_a_run(setup);
    // The head, the end and the read-through at least.
    ASSERT_GE(preads, 3);
    for (int at = 1; at <= preads; ++at) {
        deck_run_setup failing = setup;
        failing.settings = {"NJDECK_FAIL_CALL=pread", "NJDECK_FAIL_AT=" + std::to_string(at),
                            "NJDECK_FAIL_ERRNO=5"};
        const deck_run run = run_in_fresh_folder(NJDECK_FAILING_BINARY, failing);
        EXPECT_EQ(run.outcome.status, 4) << "pread " << at << ": " << run.outcome.err;
        const std::string passed_over = "The tape folders hold 1 file or folder that cannot be "
                                        "read, which njdeck passes over: ";
        const std::string first = lines_of(run.outcome.err).at(0);
        EXPECT_TRUE(first.starts_with(passed_over) && first.ends_with("/two.endf."))
            << "pread " << at << ": " << run.outcome.err;
        EXPECT_NE(run.outcome.err.find("The neutron material 125 is on no neutron tape"),
                  std::string::npos)
            << "pread " << at << ": " << run.outcome.err;
    }
}

}  // namespace
}  // namespace njdeck::test
