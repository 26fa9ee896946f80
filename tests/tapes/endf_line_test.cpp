// The fixed fields of ENDF lines: numbers in the forms tapes use, and the control columns.
#include "tapes/endf_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace njdeck {
namespace {

// Checks how ENDF number fields and control columns are read, with a table for reals and direct
// calls for the rest. In a table row an empty optional means the field must be refused, which is
// kept apart from a blank field, whose value is zero. The control test cuts and alters one
// well-formed line to find where it stops being valid.
struct real_case {
    const char* field;
    std::optional<double> value;
};

TEST(EndfReal, ReadsTheFormsOfTapes)
{
    // An exponent may come without a letter and with blanks around its sign or digits: " 9.2235+ 4
    // " is 9.2235 times 10^4, or 92235. An exponent sign with no digits after it is refused.
    const real_case cases[] = {
        {" 1.001000+3", 1001.0},  {" 9.991673-1", 0.9991673}, {"1000.00000 ", 1000.0},
        {" .999242000", 0.999242}, {" 1.0000E+11", 1.0e11},   {"-2.5D-2    ", -0.025},
        {"           ", 0.0},     {"  0        ", 0.0},       {" 1.001 +3  ", 1001.0},
        {" 9.2235+ 4 ", 92235.0}, {"+1.5e1     ", 15.0},      {"  42       ", 42.0},
        {" 1.0+      ", std::nullopt}, {" abc       ", std::nullopt}, {" .+3       ", std::nullopt},
        {" 1.0E      ", std::nullopt}, {" 1.0x3     ", std::nullopt}, {"1.0+3-1    ", std::nullopt},
    };
    for (const real_case& c : cases) {
        const std::optional<double> value = endf_real(c.field);
        // ASSERT_EQ leaves the test on a mismatch, so below it both optionals are filled or both
        // are empty, and *c.value is never read from an empty one.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << "'" << c.field << "'";
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value) << "'" << c.field << "'";
        }
    }
}

TEST(EndfInteger, BlanksAreZeroAndSignsAreRead)
{
    EXPECT_EQ(endf_integer("          0"), 0);
    EXPECT_EQ(endf_integer("           "), 0);
    EXPECT_EQ(endf_integer("         10"), 10);
    EXPECT_EQ(endf_integer("  -1"), -1);
    EXPECT_EQ(endf_integer("451"), 451);
    EXPECT_EQ(endf_integer(" 1.0"), std::nullopt);
    EXPECT_EQ(endf_integer("\xC3\xA9"), std::nullopt);
}

TEST(EndfControl, ReadsColumns67To75)
{
    // After 66 blanks come MAT " 125" in columns 67 to 70, MF " 1" in 71 and 72, MT "451" in 73 to
    // 75, then the sequence number.
    const std::string line = std::string(66, ' ') + " 125 1451    1";
    const endf_control control = endf_control::of(line);
    EXPECT_TRUE(control.valid);
    EXPECT_EQ(control.mat, 125);
    EXPECT_EQ(control.mf, 1);
    EXPECT_EQ(control.mt, 451);
    EXPECT_TRUE(control.in_head_section());
    // Without the sequence number, and cut before column 75.
    EXPECT_TRUE(endf_control::of(line.substr(0, 75)).valid);
    // The cut takes the last digit of MT; the line must be refused, not read as MT 45.
    EXPECT_FALSE(endf_control::of(line.substr(0, 74)).valid);
    EXPECT_FALSE(endf_control::of(std::string(66, ' ') + " 12x 1451").valid);
}

}  // namespace
}  // namespace njdeck
