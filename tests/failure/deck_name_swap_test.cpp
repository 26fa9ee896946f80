// The name of a deck moving under a run, played by the failing test build at the moment the
// run takes the deck's lock: the file it opened is moved aside and a symbolic link to
// another file takes its name. The run replaces only what the name holds at the end, under
// the rule for links: its own link is followed (the link's target keeps its own mode); a
// link of another user in a folder that others can write is refused with diagnostic 22, and
// the target stays untouched. A run that fails on a new deck it made through a dangling link
// removes the file it made. Another run that sweeps the folder while this one is about to
// rename its file of its own leaves that file alone.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;

const std::string block_102 = "102\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\nskip\n";
const std::string target_bytes = "the target's own bytes\n";
const std::string old_deck = "an older deck\r\n";

struct swap_folder {
    scratch_folder scratch;
    std::string work = scratch.path() + "/work";

    swap_folder()
    {
        fs::create_directory(work);
        write_file(work + "/102.nji", old_deck);
        write_file(work + "/target", target_bytes);
        ::chmod((work + "/102.nji").c_str(), 0666);
        ::chmod((work + "/target").c_str(), 0600);
    }
};

child_outcome run_with_swap(const swap_folder& folder, const std::string& owner)
{
    child_options options;
    options.folder = folder.work;
    options.settings = {"NJDECK_FAIL_CALL=swap-name", "NJDECK_FAIL_AT=1",
                        "NJDECK_SWAP_TARGET=target"};
    if (!owner.empty())
        options.settings.push_back("NJDECK_SWAP_OWNER=" + owner);
    return run_child(NJDECK_FAILING_BINARY, options, feed_bytes(block_102 + "EOF\n"));
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

TEST(NameSwappedAtTheLock, ARunsOwnLinkIsFollowedAndItsTargetKeepsItsMode)
{
    swap_folder folder;
    const child_outcome run = run_with_swap(folder, "");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(fs::is_symlink(folder.work + "/102.nji"));
    EXPECT_TRUE(read_file(folder.work + "/target").starts_with("moder"));
    EXPECT_EQ(0600U, mode_of(folder.work + "/target"));
    EXPECT_EQ(old_deck, read_file(folder.work + "/102.nji.moved"));
}

TEST(NameSwappedAtTheLock, AnotherUsersLinkInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the link another owner";
    swap_folder folder;
    ::chmod(folder.work.c_str(), 0777);
    const child_outcome run = run_with_swap(folder, "54321");
    EXPECT_EQ(12, run.status);
    EXPECT_EQ("An I/O error was detected (system call=open, errno=13, system message=\"a "
              "symbolic link of another user in a folder that other users can write\", unit= 1).",
              run.err.substr(0, run.err.find('\n')));
    EXPECT_EQ(target_bytes, read_file(folder.work + "/target"));
    EXPECT_EQ(0600U, mode_of(folder.work + "/target"));
    EXPECT_EQ(old_deck, read_file(folder.work + "/102.nji.moved"));
    EXPECT_EQ("target", fs::read_symlink(folder.work + "/102.nji").string());
}

TEST(DanglingLink, AFailedRunRemovesTheTargetItMade)
{
    scratch_folder folder;
    fs::create_symlink("made", folder.path() + "/102.nji");
    child_options options;
    options.folder = folder.path();
    options.settings = {"NJDECK_FAIL_CALL=write", "NJDECK_FAIL_AT=1", "NJDECK_FAIL_ERRNO=28"};
    const child_outcome run =
        run_child(NJDECK_FAILING_BINARY, options, feed_bytes(block_102 + "EOF\n"));
    EXPECT_EQ(12, run.status);
    EXPECT_FALSE(fs::exists(folder.path() + "/made"));
    EXPECT_TRUE(fs::is_symlink(folder.path() + "/102.nji"));
}

TEST(SweepOfAnotherRun, LeavesTheFileOfItsOwnOfALockedDeck)
{
    swap_folder folder;
    child_options options;
    options.folder = folder.work;
    // printf's escapes: a block of another deck, so that the other run sweeps the folder.
    const std::string other_block =
        "999\\n1-H-1\\n125 100\\nENDF/B-VI\\n1\\n1e10\\nh1\\nskip\\nEOF\\n";
    options.settings = {"NJDECK_RUN_BEFORE_CALL=rename",
                        "NJDECK_RUN_BEFORE_COMMAND=printf '" + other_block + "' | " NJDECK_BINARY};
    const child_outcome run =
        run_child(NJDECK_FAILING_BINARY, options, feed_bytes(block_102 + "EOF\n"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(read_file(folder.work + "/102.nji").starts_with("moder"));
    EXPECT_TRUE(read_file(folder.work + "/999.nji").starts_with("moder"));
}

}  // namespace
}  // namespace njdeck::test
