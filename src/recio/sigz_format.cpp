// The sigma-zero field d.E+xx: one significant digit of the value, correctly rounded (ties to
// even, as the exact decimal expansion of the float gives them), and a two-digit exponent.
// The digit comes from one division in double precision, whose error (a few parts in 10^16)
// cannot move a float across a rounding boundary unless it lies within a part in 10^9 of
// one; such values, and only they, are rounded exactly by the standard library instead.
#include "recio/deck_writer.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace njdeck {
namespace {

// The nearest doubles to the powers of ten that a float's decimal exponent can take.
constexpr int lowest_power = -46;
constexpr std::array<double, 86> powers_of_ten = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4,
    1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
    1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33,
    1e34, 1e35, 1e36, 1e37, 1e38, 1e39
};

double power_of_ten(int exponent)
{
    return powers_of_ten[static_cast<std::size_t>(exponent - lowest_power)];
}

// A fraction closer than this to one half is rounded exactly.
constexpr double near_tie = 1e-9;

void put_field(int digit, int exponent, std::span<char, sigz_field_chars> out)
{
    const int magnitude = exponent < 0 ? -exponent : exponent;
    out[0] = static_cast<char>('0' + digit);
    out[1] = '.';
    out[2] = 'E';
    out[3] = exponent < 0 ? '-' : '+';
    out[4] = static_cast<char>('0' + magnitude / 10);
    out[5] = static_cast<char>('0' + magnitude % 10);
}

// The decimal exponent of a positive double from its binary one, corrected by one step. The
// binary exponent times 78913 / 2^18 rounded down is that times log10(2) rounded down for
// every binary exponent of a double (|exponent| < 1100), with no floating-point rounding.
int decimal_exponent(double value)
{
    const auto binary = static_cast<int>((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7FF) - 1023;
    int exponent = (binary * 78913) >> 18;
    if (value >= power_of_ten(exponent + 1))
        ++exponent;
    return exponent;
}

// The standard library's exact rounding of a positive value to one significant digit.
void format_positive_exactly(float value, std::span<char, sigz_field_chars> out)
{
    char digits[32];
    [[maybe_unused]] const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                      std::chars_format::scientific, 0).ptr;
    // digits holds d e sign x x, e.g. "3e+02": the exponent is written with two digits at
    // least, and that of a float never needs three.
    assert(end - digits == 5);
    out[0] = digits[0];
    out[1] = '.';
    out[2] = 'E';
    out[3] = digits[2];
    out[4] = digits[3];
    out[5] = digits[4];
}

void format_positive(float value, std::span<char, sigz_field_chars> out)
{
    const auto exact = static_cast<double>(value);
    const int exponent = decimal_exponent(exact);
    const double scaled = exact / power_of_ten(exponent);
    auto digit = static_cast<int>(scaled);
    // The corrected exponent leaves every positive float one digit before the point.
    assert(digit >= 1 && digit <= 9);
    const double fraction = scaled - digit;
    if (std::fabs(fraction - 0.5) < near_tie) {
        format_positive_exactly(value, out);
        return;
    }
    if (fraction > 0.5)
        ++digit;
    if (digit == 10)
        put_field(1, exponent + 1, out);
    else
        put_field(digit, exponent, out);
}

// The word at the left of the field, the rest of it blanks.
void format_word(std::string_view word, std::span<char, sigz_field_chars> out)
{
    assign_padded(out, word);
}

template <class Positive>
void format_field(float value, std::span<char, sigz_field_chars> out, Positive positive)
{
    if (std::isnan(value))
        format_word(std::signbit(value) ? "-NaN" : "NaN", out);
    else if (std::isinf(value))
        format_word(value < 0 ? "-Inf" : "Inf", out);
    else if (value == 0)
        format_word("0.E+00", out);
    else if (value < 0)
        format_word("******", out);
    else
        positive(value, out);
}

}  // namespace

void format_sigz_field(float value, std::span<char, sigz_field_chars> out)
{
    format_field(value, out, format_positive);
}

void format_sigz_field_exactly(float value, std::span<char, sigz_field_chars> out)
{
    format_field(value, out, format_positive_exactly);
}

}  // namespace njdeck
