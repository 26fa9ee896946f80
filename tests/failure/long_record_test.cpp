// A record far longer than any buffer of the reader: a label record of blanks and a long
// undelimited value, and a long record to skip, must read in a small constant amount of
// memory and give the same deck as the short record with the same value.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace njdeck::test {
namespace {

constexpr std::size_t mib = 1024 * 1024;

// Each long piece (the blanks, the x and the y of the label record, and the record to
// skip) holds 16 MiB, 64 MiB in all. A 1 GiB record reads the same way but takes too long
// for a debug or sanitizer build.
constexpr std::size_t piece_bytes = 16 * mib;

// Growth of the peak resident size over a run with short records that would mean the
// record is being held; far below the record's length.
constexpr long memory_growth_bound_kib = 8 * 1024;

// A child that ends early makes the remaining writes fail at once, which the checks of its
// outcome then show.
void write_repeated(int fd, char c, std::size_t count)
{
    const std::string chunk(64 * 1024, c);
    for (; count > 0; count -= std::min(count, chunk.size()))
        write_fully(fd, chunk.data(), std::min(count, chunk.size()));
}

void write_text(int fd, const std::string& text) { write_fully(fd, text.data(), text.size()); }

const std::string block_middle = "125 100\nENDF/B-VI\n1\n1e10\nh1\n";

// The label record: blanks, the value 1-H-1 followed by many x, a blank and many y that
// are left over; then, at the end of the block, a long record to skip.
void feed_long_records(int fd)
{
    write_text(fd, "125\n");
    write_repeated(fd, ' ', piece_bytes);
    write_text(fd, "1-H-1");
    write_repeated(fd, 'x', piece_bytes);
    write_text(fd, " ");
    write_repeated(fd, 'y', piece_bytes);
    write_text(fd, "\n" + block_middle);
    write_repeated(fd, 'z', piece_bytes);
    write_text(fd, "\nEOF\n");
}

const std::string short_records = "125\n   1-H-1" + std::string(40, 'x') + " yyyy\n" +
                                  block_middle + "zzzz\nEOF\n";

struct long_run {
    child_outcome outcome;
    std::map<std::string, std::string> folder;
};

long_run run_in_fresh_folder(const input_feed& feed)
{
    scratch_folder scratch;
    const auto work = scratch.path() + "/work";
    std::filesystem::create_directory(work);
    long_run run;
    run.outcome = run_child(NJDECK_BINARY, {.folder = work}, feed);
    run.folder = read_folder(work);
    return run;
}

TEST(LongRecord, ReadsInBoundedMemoryAndGivesTheDeckOfTheShortRecord)
{
    const auto short_run = run_in_fresh_folder(feed_bytes(short_records));
    ASSERT_EQ(0, short_run.outcome.status) << short_run.outcome.err;
    ASSERT_EQ(1U, short_run.folder.count("125.nji"));

    const auto long_run = run_in_fresh_folder(feed_long_records);
    EXPECT_EQ(0, long_run.outcome.status);
    EXPECT_EQ("", long_run.outcome.err);
    EXPECT_EQ("", long_run.outcome.out);
    EXPECT_TRUE(long_run.folder == short_run.folder) << "the deck differs from the short record's";
    EXPECT_LT(long_run.outcome.peak_rss_kib - short_run.outcome.peak_rss_kib,
              memory_growth_bound_kib)
        << "peak resident size " << long_run.outcome.peak_rss_kib << " KiB, with short records "
        << short_run.outcome.peak_rss_kib << " KiB";
}

}  // namespace
}  // namespace njdeck::test
