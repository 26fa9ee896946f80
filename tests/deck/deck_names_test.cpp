// The table of deck names of a checked run: a name seen again is told, and the table holds
// at most 32 bytes per name however many names come.
#include "deck/deck_names.h"

#include <gtest/gtest.h>

#include <string>

namespace njdeck {
namespace {

TEST(DeckNameTable, TellsANameSeenBefore)
{
    deck_name_table names;
    EXPECT_FALSE(names.insert("425"));
    EXPECT_FALSE(names.insert("4250"));
    EXPECT_FALSE(names.insert("42"));
    EXPECT_FALSE(names.insert("4 25"));
    EXPECT_TRUE(names.insert("425"));
    EXPECT_TRUE(names.insert("4 25"));
    EXPECT_FALSE(names.insert(std::string_view("4\0" "25", 4)));  // a zero byte is a character
    EXPECT_EQ(names.size(), 5U);
}

// Five-character names from a counter: far more than the first table holds, so it doubles
// many times; every name is kept and the bytes per name stay within 32.
TEST(DeckNameTable, GrowsAndKeepsEveryName)
{
    deck_name_table names;
    constexpr int count = 200000;
    const auto name_of = [](int i) {
        std::string name(5, '0');
        for (std::size_t k = 0; k < 5; ++k, i /= 62)
            name[k] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 62];
        return name;
    };
    for (int i = 0; i < count; ++i) {
        ASSERT_FALSE(names.insert(name_of(i))) << i;
        if (names.size() > deck_name_table::starting_entries) {
            ASSERT_LE(names.entry_bytes(), 32 * names.size()) << i;
        }
    }
    for (int i = 0; i < count; i += 7)
        ASSERT_TRUE(names.insert(name_of(i))) << i;
    EXPECT_EQ(names.size(), static_cast<std::size_t>(count));
}

}  // namespace
}  // namespace njdeck
