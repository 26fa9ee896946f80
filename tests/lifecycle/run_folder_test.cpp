// Whole runs of njdeck against the folders around them: the walk of tape folders that hold far
// more than tapes.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace njdeck::test {
namespace {

std::string h1_block(std::string_view key)
{
    return std::string(key) + "\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\nskip\n";
}

// Empty files named 0, 1, ... up to count in the folder.
void fill_with_files(const std::string& folder, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < count; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
}

long lines_holding(const std::string& text, std::string_view part)
{
    const std::vector<std::string> lines = lines_of(text);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// 100,000 entries are walked without a word; one more gets the warning once, and only
// under --check.
TEST(TapeWalk, MoreThan100000EntriesAreWarnedOfOnceUnderCheck)
{
    const scratch_folder run_folder;
    const scratch_folder tapes;
    ASSERT_NO_FATAL_FAILURE(fill_with_files(tapes.path(), 0, 100'000));
    child_options options;
    options.folder = run_folder.path();
    options.args = {"--check", "--tapes", tapes.path()};
    const std::string input = h1_block("125") + "EOF\n";
    constexpr std::string_view warning = "The tape folders hold 100001 entries, more than 100,000: "
                                         "every --njoy and --check run walks them all; give --tapes "
                                         "the folders of the tapes alone.";
    const child_outcome at_the_bound = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(0, lines_holding(at_the_bound.err, "The tape folders hold")) << at_the_bound.err;

    ASSERT_NO_FATAL_FAILURE(fill_with_files(tapes.path(), 100'000, 100'001));
    const child_outcome checked = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(1, lines_holding(checked.err, warning)) << checked.err;
    EXPECT_GE(checked.status, 4);

    options.args = {"--tapes", tapes.path()};
    const child_outcome plain = run_child(NJDECK_BINARY, options, feed_bytes(input));
    EXPECT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ("", plain.err);
}

}  // namespace
}  // namespace njdeck::test
