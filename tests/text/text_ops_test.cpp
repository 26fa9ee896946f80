// Text field operations: trimmed length, padded assignment, adjustment, padded comparison
// and strr. In the rows '_' stands for a blank; rows with zero bytes give their lengths.
#include "support/test_support.h"
#include "text/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace njdeck {
namespace {

using test::blanks;
using namespace std::string_literals;

// Exercises the text field operations through tables of inputs and expected results, one test or
// more for each operation. Blanks alone count as padding: zero bytes and TABs are treated as
// content throughout. Operations that write are checked for what they leave alone as well as for
// what they change, since they work on a caller's buffer of fixed length. SCOPED_TRACE names the
// row at fault, because the loops go on after a failed EXPECT.
TEST(TrimmedLength, CountsUpToTheLastNonBlank)
{
    struct row { std::string field; std::size_t want; };
    const row rows[] = {
        {blanks("ab___"), 2},
        {blanks("__a__"), 3},
        {blanks("_____"), 0},
        {"", 0},
        {std::string(5, '\0'), 5},          // a zero byte is not a blank
        {blanks("__\0__"s), 3},
        {blanks("a\t__"), 2},               // nor is a TAB
        {blanks("abc"), 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("field \"" + r.field + "\"");
        EXPECT_EQ(trimmed_length(r.field), r.want);
    }
}

TEST(ClampLength, NegativeLengthsBecomeZero)
{
    EXPECT_EQ(clamp_length(-1), 0u);
    EXPECT_EQ(clamp_length(0), 0u);
    EXPECT_EQ(clamp_length(7), 7u);
}

TEST(AssignPadded, CutsOrFillsToTheDestinationLength)
{
    // The destination's size, not its old content, decides the result: "abcdef" into four
    // characters leaves "abcd", and "abc" into five gains two blanks. The s suffix keeps a
    // literal's embedded zero byte, which a plain C string would end at.
    struct row { std::string dst; std::string src; std::string want; };
    const row rows[] = {
        {"xxxxx", "abc", blanks("abc__")},
        {"xxxx", "abcdef", "abcd"},
        {"xxx", "", blanks("___")},
        {"xxx", "abc", "abc"},
        {"xxxxx", "a\0b"s, blanks("a\0b__"s)},
        {"xxxx", blanks("ab__"), blanks("ab__")},  // trailing blanks of the source are copied
    };
    // Each row is taken by value because assign_padded writes into r.dst and the table is const.
    for (row r : rows) {
        SCOPED_TRACE("src \"" + r.src + "\" into " + std::to_string(r.dst.size()));
        assign_padded(r.dst, r.src);
        EXPECT_EQ(r.dst, r.want);
    }
}

TEST(AssignPadded, EmptyDestinationIsLeftUntouched)
{
    std::string buffer = "zzz";
    // A span of length zero over a live buffer would show any stray write as a changed 'z'.
    assign_padded(std::span<char>(buffer.data(), 0), "abc");
    EXPECT_EQ(buffer, "zzz");
}

// Row shared by the two adjustment tests. Adjusting moves blanks without adding or dropping any,
// so want is as long as src.
struct adjust_row { std::string src; std::string want; };

// The destination is longer than the source: only its first src.size() characters change.
void check_adjust(void (*adjust)(std::span<char>, std::string_view),
                  const adjust_row& r)
{
    SCOPED_TRACE("src \"" + r.src + "\"");
    // Two extra X's stand guard behind the part to be written: "  ab " goes into seven characters,
    // and adjust_left must leave "ab   XX".
    std::string dst(r.src.size() + 2, 'X');
    adjust(dst, r.src);
    EXPECT_EQ(dst, r.want + "XX");
}

TEST(AdjustLeft, MovesLeadingBlanksToTheEnd)
{
    const adjust_row rows[] = {
        {blanks("__ab_"), blanks("ab___")},
        {blanks("ab___"), blanks("ab___")},
        {blanks("_____"), blanks("_____")},
        {blanks("_a_b_"), blanks("a_b__")},   // inner blanks stay
        {blanks("_\0a"s), blanks("\0a_"s)},
        {blanks("\tab"), blanks("\tab")},     // a TAB is not a leading blank
        {"", ""},
    };
    for (const adjust_row& r : rows)
        check_adjust(adjust_left, r);
}

TEST(AdjustRight, MovesTrailingBlanksToTheFront)
{
    // Only trailing blanks move: " a b " has one, which joins the leading blank to give "  a b",
    // and the blank between the letters stays.
    const adjust_row rows[] = {
        {blanks("ab___"), blanks("___ab")},
        {blanks("__ab_"), blanks("___ab")},
        {blanks("_a_b_"), blanks("__a_b")},
        {blanks("_____"), blanks("_____")},
        {"abc", "abc"},
        {blanks("a\0_"s), blanks("_a\0"s)},
        {"", ""},
    };
    for (const adjust_row& r : rows)
        check_adjust(adjust_right, r);
}

TEST(ComparePadded, GivesTheByteDifferenceOfTheFilledOutValues)
{
    // want is the difference at the first unequal byte, with the shorter value filled out by
    // blanks (32). For "a b" against "a" the second bytes are both blank and the third gives 98 -
    // 32 = 66. A byte below 32 therefore sorts before the end of a shorter value: "ab" against
    // "ab\t" gives 32 - 9 = 23.
    struct row { std::string a; std::string b; int want; };
    const row rows[] = {
        {"4-Be-9", blanks("4-Be-9___"), 0},
        {"JEFF-3.06", "JEFF-3.0", 22},        // '6' (54) against the filling blank
        {"JEFF-3.0", "JEFF-3.06", -22},
        {"jeff-3.0", "JEFF-3.0", 32},         // case-sensitive: 'j' - 'J'
        {"", blanks("___"), 0},
        {blanks("___"), "", 0},
        {"", "", 0},
        {"a", "b", -1},
        {"abc", "abd", -1},
        {blanks("a_b"), "a", 'b' - 32},
        {"ab", "ab\t", 32 - '\t'},
        {"\xff", "a", 255 - 'a'},             // bytes compare as unsigned
        {"\xff", "\0"s, 255},
        {"", "\0"s, 32},
        {"\0"s, "", -32},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("\"" + r.a + "\" against \"" + r.b + "\"");
        EXPECT_EQ(compare_padded(r.a, r.b), r.want);
    }
}

TEST(Strr, LeftJustifiesInPlaceAndReturnsTheTrimmedLength)
{
    // length is the trimmed length after the shift, so leading blanks do not count but inner ones
    // do: "a b  " gives 3. The row with 79 blanks before the z puts it at position 80, the last
    // one that is kept.
    struct row { std::string field; std::string want; std::size_t length; };
    const row rows[] = {
        {blanks("__ab_"), blanks("ab___"), 2},
        {blanks("a_b__"), blanks("a_b__"), 3},
        {blanks("_____"), blanks("_____"), 0},
        {blanks("__4-Be-9_"), blanks("4-Be-9___"), 6},
        {"", "", 0},
        {std::string(5, '\0'), std::string(5, '\0'), 5},
        {blanks("_\0___"s), blanks("\0____"s), 1},
        {blanks(std::string(79, '_') + "z"), "z" + std::string(79, ' '), 1},
    };
    for (row r : rows) {
        SCOPED_TRACE("field \"" + r.field + "\"");
        EXPECT_EQ(strr(r.field), r.length);
        EXPECT_EQ(r.field, r.want);
    }
}

TEST(Strr, CharactersBeyondTheEightiethAreLost)
{
    std::string field(80, ' ');
    field += "0123456789";  // positions 81 to 90
    // The first 80 characters are blank, so nothing is left to justify and the digits behind them
    // are wiped, not moved forward. The field keeps its length of 90.
    EXPECT_EQ(strr(field), 0u);
    EXPECT_EQ(field, std::string(90, ' '));

    // Here both halves meet: x moves from position 3 to 1, while y at 84 turns into a blank, so
    // the 84 characters end as x and 83 blanks.
    std::string longer = "  x" + std::string(80, ' ') + "y";  // x at 3, y at 84
    EXPECT_EQ(strr(longer), 1u);
    EXPECT_EQ(longer, "x" + std::string(83, ' '));
}

TEST(TextField, StartsAsBlanks)
{
    // No value is given, so the blanks must come from the default constructor.
    const text_field<9> field;
    EXPECT_EQ(field.view(), std::string(9, ' '));
}

}  // namespace
}  // namespace njdeck
