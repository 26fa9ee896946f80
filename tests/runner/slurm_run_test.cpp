// What njdeck reads from Slurm's commands: the job id of sbatch --parsable, squeue's and
// sacct's task lines, and which end of a task is reported as a stop; and the command runner
// that hands them their words.
#include "runner/slurm_run.h"

#include <gtest/gtest.h>

namespace njdeck {
namespace {

// Feeds the parsers fixed text in the shape Slurm prints and checks what they take from it, then
// checks which states count as ends and as stops. The last test runs sh through run_command
// instead, so none of this needs a cluster.
TEST(SlurmOutput, TheJobIdOfParsableSbatch)
{
    EXPECT_EQ(parsable_job_id("12\n"), "12");
    EXPECT_EQ(parsable_job_id("4711;cluster2\n"), "4711");
    EXPECT_EQ(parsable_job_id(""), std::nullopt);
    EXPECT_EQ(parsable_job_id("sbatch: error: Batch job submission failed\n"), std::nullopt);
}

TEST(SlurmOutput, TasksOfSqueueAndSacct)
{
    // Five lines give three tasks: the empty line and the one without fields are passed over. The
    // waiting range [0-4%2] names no single task, hence -1.
    const std::vector<task_state> queued =
        parse_squeue("12|0|COMPLETED\n12|1|RUNNING\n13|[0-4%2]|PENDING\n\nbroken line\n");
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[1].job, "12");
    EXPECT_EQ(queued[1].task, 1);
    EXPECT_EQ(queued[1].state, "RUNNING");
    EXPECT_EQ(queued[2].task, -1);

    // Job 14 has no task number and gives no row. The state ends at its first word, which drops
    // "by 1000".
    const std::vector<task_state> accounted =
        parse_sacct("12_0|COMPLETED\n12_1|CANCELLED by 1000\n14|FAILED\n");
    ASSERT_EQ(accounted.size(), 2u);
    EXPECT_EQ(accounted[1].task, 1);
    EXPECT_EQ(accounted[1].state, "CANCELLED");
}

TEST(SlurmOutput, WhichEndsAreStops)
{
    struct row {
        std::string_view state;
        bool final;
        std::string_view reported;
    };
    // FAILED is an end but no stop: only ends brought about by Slurm get a signal's name.
    for (const row& r : {row{"PENDING", false, ""}, row{"RUNNING", false, ""},
                         row{"COMPLETING", false, ""}, row{"COMPLETED", true, ""},
                         row{"FAILED", true, ""}, row{"CANCELLED", true, "killed by SIGTERM"},
                         row{"TIMEOUT", true, "killed by SIGTERM"},
                         row{"OUT_OF_MEMORY", true, "killed by SIGKILL"},
                         row{"NODE_FAIL", true, "killed by SIGKILL"}}) {
        EXPECT_EQ(is_final_state(r.state), r.final) << r.state;
        const auto stopped = stopped_by_slurm(r.state);
        EXPECT_EQ(stopped ? stopped->class_name : "", r.reported) << r.state;
        if (stopped) {
            EXPECT_EQ(stopped->message, "Slurm: " + std::string(r.state));
        }
    }
}

TEST(SlurmCommands, TheWordsAsTheyStandBothOutputsAndTheStatus)
{
    // The second "sh" becomes $0, so "$@" starts at "a b"; the empty last word accounts for the
    // second bar.
    const command_output ran =
        run_command({"sh", "-c", "printf '%s|' \"$@\"; echo oops >&2; exit 3", "sh", "a b", "$X", ""});
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.out, "a b|$X||");
    EXPECT_EQ(ran.err, "oops\n");
    // A signal's end is given as shells give it: SIGTERM is 15, so 143.
    EXPECT_EQ(run_command({"sh", "-c", "kill -TERM $$"}).status, 128 + SIGTERM);
    EXPECT_EQ(run_command({"/nonexistent/sbatch"}).status, 127);
}

}  // namespace
}  // namespace njdeck
