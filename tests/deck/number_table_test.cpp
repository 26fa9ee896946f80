// The table of numbers a checked run keeps per block: any number may be a key, 0 and the
// highest too, the first value given for a number is the one kept, and every number stays
// found while the table doubles.
#include "deck/number_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace njdeck {
namespace {

TEST(NumberTable, KeepsTheFirstValueOfEachNumberZeroAndHighestToo)
{
    number_table<int> table;
    EXPECT_EQ(table.find(0), nullptr);
    constexpr std::uint64_t highest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(table.insert(0, 1), 1);
    EXPECT_EQ(table.insert(highest, 2), 2);
    EXPECT_EQ(table.insert(0, 3), 1);  // held already: the first value stays
    ASSERT_NE(table.find(0), nullptr);
    EXPECT_EQ(*table.find(0), 1);
    ASSERT_NE(table.find(highest), nullptr);
    EXPECT_EQ(*table.find(highest), 2);
    EXPECT_EQ(table.find(1), nullptr);
}

// Far more numbers than the first table holds, a stride apart so that they do not fill
// consecutive places by themselves.
TEST(NumberTable, FindsEveryNumberAfterDoubling)
{
    number_table<std::uint64_t> table;
    constexpr std::uint64_t count = 5000;
    constexpr std::uint64_t stride = 0x100000001ULL;
    for (std::uint64_t i = 0; i < count; ++i)
        table.insert(i * stride, i);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t* value = table.find(i * stride);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
    EXPECT_EQ(table.find(count * stride), nullptr);
}

}  // namespace
}  // namespace njdeck
