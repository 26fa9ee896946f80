// Decks in folders that other users can write, and what a replaced deck keeps:
// - a symbolic link another user put at a deck's name (or on the way to it) in a folder that
//   others can write is refused with diagnostic 22, planted before the run or swapped in
//   while the run waits for the deck's lock, and its target stays as it was; so is one in a
//   folder of that user's own that no one else can write; these need root (to make the other
//   users) and are skipped otherwise;
// - a replaced deck keeps its ACL and extended attributes, and gains no ACL from its folder.
#include "support/child_process.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace njdeck::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n2\n1e10 1e4\nh1\nskip\n";
}

const std::string refusal =
    "An I/O error was detected (system call=open, errno=13, system message=\"a symbolic link "
    "of another user in a folder that other users can write\", unit= 1).";

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

// A folder everyone can write (as a group folder is for its group), beside a file only root
// may read or write.
struct shared_setup {
    scratch_folder scratch;
    std::string shared = scratch.path() + "/shared";
    std::string secret = scratch.path() + "/secret";
    const std::string secret_bytes = "root's own bytes\n";

    shared_setup()
    {
        ::chmod(scratch.path().c_str(), 0755);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 0777);
        write_file(secret, secret_bytes);
        ::chmod(secret.c_str(), 0600);
    }

    void expect_secret_untouched() const
    {
        EXPECT_EQ(secret_bytes, read_file(secret));
        const struct stat st = stat_of(secret);
        EXPECT_EQ(0600U, st.st_mode & 07777);
        EXPECT_EQ(0U, st.st_uid);
    }
};

child_outcome run_njdeck(const std::string& folder, const std::string& input,
                         std::function<bool()> before_exec = {},
                         const std::string& program = NJDECK_BINARY)
{
    child_options options;
    options.folder = folder;
    options.before_exec = std::move(before_exec);
    return run_child(program, options, feed_bytes(input));
}

// A copy of njdeck in a folder of its own, mode 0755, that any user can run: the build tree
// may lie under a folder that only its owner can enter.
std::string program_for_anyone(const scratch_folder& scratch)
{
    const std::string folder = scratch.path() + "/bin";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    const std::string program = folder + "/njdeck";
    fs::copy_file(NJDECK_BINARY, program);
    ::chmod(program.c_str(), 0755);
    return program;
}

TEST(SharedFolder, AnotherUsersLinkPlantedBeforeTheRunIsRefused)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    struct row {
        const char* what;
        const char* key;
        const char* link;    // bob's link in the shared folder
        const char* target;  // what it points to
    };
    const row rows[] = {
        {"the deck's name", "125", "125.nji", "../secret"},
        {"a folder on the way", "'q/125'", "q", "../private"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        shared_setup setup;
        fs::create_directory(setup.scratch.path() + "/private");
        fs::copy_file(setup.secret, setup.scratch.path() + "/private/125.nji");
        const std::string link = setup.shared + "/" + r.link;
        ASSERT_TRUE(as_user(*bob, [&] { return ::symlink(r.target, link.c_str()) == 0; }));
        const child_outcome run = run_njdeck(setup.shared, block(r.key) + "EOF\n");
        EXPECT_EQ(12, run.status);
        EXPECT_EQ(refusal, run.err.substr(0, run.err.find('\n')));
        setup.expect_secret_untouched();
        EXPECT_EQ(setup.secret_bytes, read_file(setup.scratch.path() + "/private/125.nji"));
        EXPECT_EQ(r.target, fs::read_symlink(link).string());
    }
}

// A folder of bob's own that only bob can write: bob is trusted with the links in it no more
// than in a shared folder, as the run's user is neither bob nor is bob root.
TEST(SharedFolder, AnotherUsersLinkInTheirOwnFolderIsRefused)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    shared_setup setup;
    const std::string bobs = setup.scratch.path() + "/b";
    fs::create_directory(bobs);
    ASSERT_EQ(0, ::chown(bobs.c_str(), bob->uid, bob->gid));
    ::chmod(bobs.c_str(), 0755);
    const std::string link = bobs + "/x.nji";
    ASSERT_TRUE(as_user(*bob, [&] { return ::symlink("../secret", link.c_str()) == 0; }));
    const child_outcome run = run_njdeck(setup.scratch.path(), block("'b/x'") + "EOF\n");
    EXPECT_EQ(12, run.status);
    EXPECT_EQ(refusal, run.err.substr(0, run.err.find('\n')));
    setup.expect_secret_untouched();
    EXPECT_EQ("../secret", fs::read_symlink(link).string());
}

// Bob holds the lock of his deck; the run waits for it; bob moves his file aside, puts a link
// to the secret in its place and lets go.
TEST(SharedFolder, ALinkSwappedInWhileTheRunWaitsForTheLockIsRefused)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    shared_setup setup;
    const std::string deck = setup.shared + "/1.nji";
    int locked[2];
    int go[2];
    ASSERT_EQ(0, ::pipe(locked));
    ASSERT_EQ(0, ::pipe(go));
    const pid_t bobs = ::fork();
    ASSERT_GE(bobs, 0);
    if (bobs == 0) {
        char byte = 0;
        const int fd = become(*bob) ? ::open(deck.c_str(), O_RDWR | O_CREAT, 0666) : -1;
        const bool swapped =
            fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "bob's deck\n", 11) == 11 &&
            ::flock(fd, LOCK_EX) == 0 && ::write(locked[1], "l", 1) == 1 &&
            ::read(go[0], &byte, 1) == 1 && ::rename(deck.c_str(), (deck + ".aside").c_str()) == 0 &&
            ::symlink("../secret", deck.c_str()) == 0;
        ::_exit(swapped ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(1, ::read(locked[0], &byte, 1));
    child_options options;
    options.folder = setup.shared;
    pipe_ends input;
    options.input = input.read;
    child_process run(NJDECK_BINARY, options);
    input.close_read();
    const std::string text = block("1") + "EOF\n";
    ASSERT_TRUE(write_fully(input.write, text.data(), text.size()));
    input.close_write();
    std::this_thread::sleep_for(300ms);  // the run now waits for bob's lock
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    int status = 0;
    ASSERT_EQ(bobs, ::waitpid(bobs, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bob's swap failed";
    const child_outcome outcome = run.wait();
    EXPECT_EQ(12, outcome.status) << outcome.err;
    EXPECT_EQ(refusal, outcome.err.substr(0, outcome.err.find('\n')));
    setup.expect_secret_untouched();
    EXPECT_EQ("bob's deck\n", read_file(deck + ".aside"));
    for (const int fd : {locked[0], locked[1], go[0], go[1]})
        ::close(fd);
}

// The links the rule follows, one way each: the run's user's own link in a folder of another
// user's that everyone can write, and another user's link in a folder of the run's user that
// no one else can write. Neither link's owner is its folder's, so no other way lets it through.
TEST(SharedFolder, TheRunsOwnLinkAndALinkInItsOwnClosedFolderAreFollowed)
{
    const test_user bob("njdeck-bob");
    if (!bob)
        GTEST_SKIP() << "needs root to make another user";
    struct row {
        const char* what;
        bool folder_of_bob;
        mode_t folder_mode;
        bool link_of_bob;
    };
    const row rows[] = {
        {"the run's own link in bob's open folder", true, 0777, false},
        {"bob's link in the run's closed folder", false, 0755, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const scratch_folder scratch;
        ::chmod(scratch.path().c_str(), 0755);
        const std::string folder = scratch.path() + "/decks";
        const std::string target = scratch.path() + "/125.target";
        fs::create_directory(folder);
        write_file(target, "an older deck\n");
        const std::string link = folder + "/125.nji";
        fs::create_symlink("../125.target", link);
        if (r.link_of_bob) {
            ASSERT_EQ(0, ::lchown(link.c_str(), bob->uid, bob->gid));
        }
        if (r.folder_of_bob) {
            ASSERT_EQ(0, ::chown(folder.c_str(), bob->uid, bob->gid));
        }
        ::chmod(folder.c_str(), r.folder_mode);
        const child_outcome run = run_njdeck(folder, block("125") + "EOF\n");
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_TRUE(read_file(target).starts_with("moder / ")) << read_file(target);
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// Between ordinary users: alice's run, bob's link to a file of alice's.
TEST(SharedFolder, AnOrdinaryUsersRunRefusesAnotherUsersLink)
{
    const test_user alice("njdeck-alice");
    const test_user bob("njdeck-bob");
    if (!alice || !bob)
        GTEST_SKIP() << "needs root to make other users";
    shared_setup setup;
    const std::string profile = setup.scratch.path() + "/profile";
    write_file(profile, "alice's profile\n");
    ASSERT_EQ(0, ::chown(profile.c_str(), alice->uid, alice->gid));
    ::chmod(profile.c_str(), 0644);
    ASSERT_TRUE(as_user(*bob, [&] {
        return ::symlink("../profile", (setup.shared + "/125.nji").c_str()) == 0;
    }));
    const user runner = *alice;
    const child_outcome run = run_njdeck(setup.shared, block("125") + "EOF\n",
                                         [runner] { return become(runner); },
                                         program_for_anyone(setup.scratch));
    EXPECT_EQ(12, run.status);
    EXPECT_EQ(refusal, run.err.substr(0, run.err.find('\n')));
    EXPECT_EQ("alice's profile\n", read_file(profile));
    const struct stat st = stat_of(profile);
    EXPECT_EQ(0644U, st.st_mode & 07777);
    EXPECT_EQ(alice->uid, st.st_uid);
}

// The raw value of an attribute; none when the file has no such attribute.
std::optional<std::string> attribute(const std::string& path, const char* name)
{
    char value[4096];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    if (length < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(length));
}

bool shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

TEST(ReplacedDeck, KeepsItsAclAndAttributes)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    write_file(deck, "an older deck\r\n");
    ::chmod(deck.c_str(), 0640);
    if (!shell("setfacl -m u:54321:rw-,g::---,m::rw- " + deck) ||
        !shell("setfattr -n user.checked -v yes " + deck))
        GTEST_SKIP() << "setfacl and setfattr (Debian's acl and attr) and a file system with "
                        "ACLs and user attributes are needed";
    const auto acl = attribute(deck, "system.posix_acl_access");
    const mode_t mode = stat_of(deck).st_mode & 07777;
    const ino_t inode = stat_of(deck).st_ino;
    ASSERT_TRUE(acl.has_value());

    const child_outcome run = run_njdeck(folder.path(), block("125") + "EOF\n");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(inode, stat_of(deck).st_ino) << "the deck was not replaced";
    EXPECT_TRUE(read_file(deck).starts_with("moder"));
    EXPECT_EQ(acl, attribute(deck, "system.posix_acl_access"));
    EXPECT_EQ(std::optional<std::string>("yes"), attribute(deck, "user.checked"));
    EXPECT_EQ(mode, stat_of(deck).st_mode & 07777) << "the group gained the mask's rights";
}

TEST(ReplacedDeck, GainsNoAclFromItsFolder)
{
    scratch_folder folder;
    const std::string deck = folder.path() + "/125.nji";
    write_file(deck, "an older deck\r\n");
    ::chmod(deck.c_str(), 0640);
    if (!shell("setfacl -d -m u:54321:rwx " + folder.path()))
        GTEST_SKIP() << "setfacl (Debian's acl) and a file system with ACLs are needed";
    const child_outcome run = run_njdeck(folder.path(), block("125") + "EOF\n");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(read_file(deck).starts_with("moder"));
    EXPECT_FALSE(attribute(deck, "system.posix_acl_access").has_value())
        << "the new deck took the folder's default ACL";
    EXPECT_EQ(0640U, stat_of(deck).st_mode & 07777);
}

}  // namespace
}  // namespace njdeck::test
