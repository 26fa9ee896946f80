// Conversion of one token into an integer or a single-precision real. Expected reals are
// hex floats; each boundary row says which boundary it sits on.
#include "recio/number_scan.h"

#include "recio/byte_source.h"
#include "recio/record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace njdeck {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

std::string shown(const std::string& token)
{
    return token.size() > 40 ? token.substr(0, 20) + "...(" + std::to_string(token.size()) +
                                   " characters)"
                             : token;
}

struct integer_row {
    std::string token;
    std::optional<std::int32_t> want;  // nullopt: the token is invalid
};

void check_integer(const integer_row& r)
{
    SCOPED_TRACE("token \"" + shown(r.token) + "\"");
    const std::optional<std::int32_t> got = scan_integer(r.token);
    ASSERT_EQ(got.has_value(), r.want.has_value());
    if (got) {
        EXPECT_EQ(*got, *r.want);
    }
}

TEST(ScanInteger, TokensOfTheFreeFormat)
{
    const integer_row rows[] = {
        {"425", 425},
        {"+0020", 20},
        {"--5", -5},
        {"-+0-7", -7},
        {"0-0+3", -3},            // signs and zeros mix freely before the first digit 1-9
        {"007", 7},
        {"0", 0},
        {"+00", 0},
        {"-", 0},                 // no digit 1-9 at all
        {"-0", 0},
        {"1000", 1000},
        {"1.0", std::nullopt},
        {"1E3", std::nullopt},
        {"12a", std::nullopt},
        {"5-", std::nullopt},     // a sign after the digits
        {"1+2", std::nullopt},
        {"'5", std::nullopt},
        {"5'", std::nullopt},
        {"x", std::nullopt},
        {"0x10", std::nullopt},
        {"1\t", std::nullopt},
    };
    for (const integer_row& r : rows)
        check_integer(r);
}

TEST(ScanInteger, RangeIsCheckedOnTheSignificantDigits)
{
    const integer_row rows[] = {
        {"2147483647", 2147483647},                   // largest
        {"2147483648", std::nullopt},                 // largest + 1
        {"-2147483648", INT32_MIN},                   // smallest
        {"-2147483649", std::nullopt},                // smallest - 1
        {"000002147483647", 2147483647},              // leading zeros are not significant
        {"-02147483648", INT32_MIN},
        {"9999999999", std::nullopt},                 // 10 digits above the bound
        {"1000000000", 1000000000},                   // 10 digits below the bound
        {"10000000000", std::nullopt},                // 11 significant digits
        {"4294967296", std::nullopt},                 // 2^32: must not wrap to 0
        {"4294967297", std::nullopt},                 // 2^32 + 1: must not wrap to 1
        {"18446744073709551617", std::nullopt},       // 2^64 + 1: must not wrap to 1
        {"-2147483647", -2147483647},
    };
    for (const integer_row& r : rows)
        check_integer(r);
}

TEST(ScanInteger, VeryLongTokensConvert)
{
    const integer_row rows[] = {
        {std::string(100000, '0') + "1", 1},
        {"-" + std::string(100000, '0') + "2147483648", INT32_MIN},
        {"1" + std::string(100000, '0'), std::nullopt},
        {std::string(100000, '-') + "3", -3},
        {std::string(100000, '5') + "x", std::nullopt},
    };
    for (const integer_row& r : rows)
        check_integer(r);
}

struct real_row {
    std::string token;
    std::optional<float> want;  // nullopt: the token is invalid
};

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Compares bit for bit, except that any NaN matches a NaN of the same sign and a zero
// matches a zero of either sign.
void expect_real(const std::optional<float>& wanted, const std::optional<float>& got)
{
    if (!wanted) {
        if (got)
            ADD_FAILURE() << "want invalid got " << std::hexfloat << *got;
        return;
    }
    if (!got) {
        ADD_FAILURE() << "want " << std::hexfloat << *wanted << " got invalid";
        return;
    }
    const float want = *wanted;
    bool same = bits_of(*got) == bits_of(want);
    if (std::isnan(want))
        same = std::isnan(*got) && std::signbit(*got) == std::signbit(want);
    else if (want == 0)
        same = *got == 0;
    char message[96];
    std::snprintf(message, sizeof message, "want %a got %a", static_cast<double>(want),
                  static_cast<double>(*got));
    EXPECT_TRUE(same) << message;
}

void check_real(const real_row& r)
{
    SCOPED_TRACE("token \"" + shown(r.token) + "\"");
    expect_real(r.want, scan_real(r.token));
}

TEST(ScanReal, TokensOfTheFreeFormat)
{
    const real_row rows[] = {
        {"1e10", 0x1.2a05f2p+33f},
        {"1.0E+10", 0x1.2a05f2p+33f},
        {"1D10", 0x1.2a05f2p+33f},
        {"1d10", 0x1.2a05f2p+33f},
        {"1Q10", 0x1.2a05f2p+33f},
        {"1q+10", 0x1.2a05f2p+33f},
        {"1+10", 0x1.2a05f2p+33f},             // sign right after the mantissa
        {"10000000000", 0x1.2a05f2p+33f},
        {"1.e10", 0x1.2a05f2p+33f},
        {"1E0010", 0x1.2a05f2p+33f},
        {"1E00+10", 0x1.2a05f2p+33f},          // zeros may stand before the exponent's sign
        {".5", 0x1p-1f},
        {"5.", 0x1.4p+2f},
        {"0.5", 0x1p-1f},
        {"300", 0x1.2cp+8f},
        {"+300", 0x1.2cp+8f},
        {"-7.25", -0x1.dp+2f},
        {"--7.25", -0x1.dp+2f},
        {"0-07.25", -0x1.dp+2f},
        {"1.5+3", 0x1.77p+10f},
        {"1.5-3", 0x1.89374cp-10f},
        {"1-3", 0x1.0624dep-10f},
        {"2.5d2", 0x1.f4p+7f},
        {"2.5D+02", 0x1.f4p+7f},
        {"1q-2", 0x1.47ae14p-7f},
        {"1e-5", 0x1.4f8b58p-17f},
        {"0.1", 0x1.99999ap-4f},
        {"9.6", 0x1.333334p+3f},
        {"5e", 0x1.4p+2f},                     // a letter without digits means exponent 0
        {"5E", 0x1.4p+2f},
        {"0", 0.0f},
        {"000", 0.0f},
        {"0.000", 0.0f},
        {"0e99999", 0.0f},                     // no significant digit: no overflow
        {"1.2.3", std::nullopt},
        {"1e5.0", std::nullopt},
        {"1e+-5", std::nullopt},
        {"1e5e5", std::nullopt},
        {"12a", std::nullopt},
        {"1x", std::nullopt},
        {"abc", std::nullopt},
        {"'1'", std::nullopt},
        {"1.0f", std::nullopt},
        {"0x1p3", std::nullopt},
    };
    for (const real_row& r : rows)
        check_real(r);
}

TEST(ScanReal, RangeBoundaries)
{
    const real_row rows[] = {
        {"3.402823567e38", 0x1.fffffep+127f},  // just below the overflow bound: FLT_MAX
        {"3.4028235677973366e38", 0x1.fffffep+127f},  // the bound itself, cut to 10 digits
        {"3.402823568e38", std::nullopt},      // just above the overflow bound
        {"-3.402823567e38", -0x1.fffffep+127f},
        {"-3.402823568e38", std::nullopt},
        {"1e38", 0x1.2ced32p+126f},
        {"1e39", std::nullopt},
        {"1.401298460e-45", 0x1p-149f},        // just above the underflow bound: smallest subnormal
        {"1.401298459e-45", std::nullopt},     // just below the underflow bound
        {"-1.401298460e-45", -0x1p-149f},
        {"1.5e-45", 0x1p-149f},
        {"1e-45", std::nullopt},               // rounds to a subnormal in single, but is below the bound
        {"1e-46", std::nullopt},
        {"1e-41", 0x1.bep-137f},               // subnormal
        {"1e-40", 0x1.16c2p-133f},             // subnormal
        {"1.17549435e-38", 0x1p-126f},         // smallest normal
        {"1e99999999999999999999", std::nullopt},   // exponent saturates: overflow
        {"1e-99999999999999999999", std::nullopt},  // exponent saturates: underflow
    };
    for (const real_row& r : rows)
        check_real(r);
}

TEST(ScanReal, OnlyTheFirstTenSignificantDigitsCount)
{
    const real_row rows[] = {
        // 1 + 2^-24 is the halfway point between 1 and the next float. The full value lies
        // above it, but its first ten digits 1.000000059 lie below.
        {"1.00000005961", 0x1p+0f},
        {"1.000000060", 0x1.000002p+0f},
        {"12345678901", 0x1.6fee0ep+33f},       // the dropped digit still counts for magnitude
        {"123456789012345", 0x1.c12218p+46f},
        {"0.000123456789012", 0x1.02e85cp-13f}, // leading zeros are not significant
        {"000000000000001.5", 0x1.8p+0f},
    };
    for (const real_row& r : rows)
        check_real(r);
}

TEST(ScanReal, DigitsAreCombinedInDoubleThenRoundedToSingle)
{
    // The nearest double of each token is exactly halfway between two floats, and ties go
    // to even. Rounding the decimal value straight to single would go the other way.
    const real_row rows[] = {
        {"1.652499501e-38", 0x1.67e1ecp-126f},  // straight to single: 0x1.67e1eep-126
        {"6.558314193e-38", 0x1.65119p-124f},   // straight to single: 0x1.65118ep-124
    };
    for (const real_row& r : rows)
        check_real(r);
}

TEST(ScanReal, InfinityAndNotANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const real_row rows[] = {
        {"inf", inf},
        {"INF", inf},
        {"Inf", inf},
        {"+inf", inf},
        {"-inf", -inf},
        {"+-INF", -inf},
        {"00inf", inf},
        {"nan", nan},
        {"NAN", nan},
        {"+NaN", nan},
        {"-nan", -nan},
        {"0-0nan", -nan},
        {"infinity", std::nullopt},
        {"infx", std::nullopt},
        {"in", std::nullopt},
        {"nana", std::nullopt},
        {"1inf", std::nullopt},
        {"1.nan", std::nullopt},
        {"inf1", std::nullopt},
    };
    for (const real_row& r : rows)
        check_real(r);
}

TEST(ScanReal, NanIsQuietWithTheSignBitOnlyAfterAMinus)
{
    const std::optional<float> plain = scan_real("NAN");
    const std::optional<float> negative = scan_real("-nan");
    ASSERT_TRUE(plain && negative);
    EXPECT_EQ(bits_of(*plain) & 0x80000000u, 0u);
    EXPECT_NE(bits_of(*plain) & 0x00400000u, 0u) << "quiet bit";
    EXPECT_NE(bits_of(*negative) & 0x80000000u, 0u);
    EXPECT_NE(bits_of(*negative) & 0x00400000u, 0u) << "quiet bit";
}

TEST(ScanReal, VeryLongTokensConvert)
{
    const std::string zeros(100000, '0');
    const real_row rows[] = {
        {"1" + zeros, std::nullopt},                 // 1e100000: overflow
        {"0." + zeros + "1", std::nullopt},          // 1e-100001: underflow
        {"1" + zeros + "e-100000", 0x1p+0f},
        {"0." + zeros + "1e100001", 0x1p+0f},
        {zeros + ".5", 0x1p-1f},
        {"0." + std::string(40, '0') + "1", 0x1.bep-137f},  // 1e-41, a subnormal
        {"1" + std::string(38, '0'), 0x1.2ced32p+126f},
        {"1" + zeros + "x", std::nullopt},
        {std::string(100000, '9'), std::nullopt},
        // Digit runs and exponents in the millions still cancel exactly.
        {"1" + std::string(2000000, '0') + "e-2000000", 0x1p+0f},
        {"0." + std::string(2000000, '0') + "1e2000001", 0x1p+0f},
    };
    for (const real_row& r : rows)
        check_real(r);
}

// The second of two values read from the input, which comes in pieces of the given size;
// none when the read fails.
std::optional<std::int32_t> second_integer_read(const std::string& input, std::size_t piece)
{
    memory_source source(input, piece);
    record_reader reader(source);
    std::int32_t values[2] = {};
    const target targets[] = {integer_target(values[0]), integer_target(values[1])};
    if (reader.read_free(targets).status != read_status::filled)
        return std::nullopt;
    return values[1];
}

std::optional<float> second_real_read(const std::string& input, std::size_t piece)
{
    memory_source source(input, piece);
    record_reader reader(source);
    float values[2] = {};
    const target targets[] = {real_target(values)};
    if (reader.read_free(targets).status != read_status::filled)
        return std::nullopt;
    return values[1];
}

// The reader feeds each token to both scanners a character at a time as its bytes arrive,
// and its input comes in pieces of any size. A token read as the second value of a read, with
// the input split at every point, converts as the token alone does, invalid tokens included.
// Mutations: the reader's token clear leaving a scanner as the first value left it (its
// `integer = {}` or `real = {}` dropped), so that the second value goes on from "-1"; the
// reader feeding the real scanner only from a token's second character.
TEST(ScannersInTheReader, ATokenSplitAnywhereConvertsAsTheTokenAlone)
{
    const std::string tokens[] = {
        "-0042",          "+-0-7",           "2147483647",        "-2147483648",
        "2147483648",     "-2.5d2",          "1.00000005961",     "1.652499501e-38",
        "3.402823567e38", "1.401298459e-45", "0.000123456789012", "5e",
        "1e+-5",          "-nan",            "+INF",              "12a",
    };
    for (const std::string& token : tokens) {
        const std::string input = "-1 " + token + "\n";
        for (std::size_t piece = 1; piece <= input.size(); ++piece) {
            SCOPED_TRACE("token \"" + token + "\" in pieces of " + std::to_string(piece));
            EXPECT_EQ(scan_integer(token), second_integer_read(input, piece));
            expect_real(scan_real(token), second_real_read(input, piece));
        }
    }
}

}  // namespace
}  // namespace njdeck
