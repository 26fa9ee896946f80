// Conversion of one free-format token into a 32-bit integer or a single-precision real.
// Both scanners take the token one character at a time, so a token of any length converts
// in constant memory; the whole-token functions below wrap them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace njdeck {

// Integer token: a leading part of '+', '-' and '0' in any order (any '-' makes the value
// negative), then from the first digit 1-9 on only digits. No digit 1-9 gives 0. Anything
// else, or a value outside the 32-bit range, is invalid.
class int_scanner {
public:
    void feed(char c);
    void feed(std::string_view chars);
    std::optional<std::int32_t> result() const;

private:
    bool negative_ = false;
    bool in_digits_ = false;
    bool invalid_ = false;
    int significant_digits_ = 0;
    std::uint64_t magnitude_ = 0;
};

// Real token: leading part of signs and zeros, a mantissa of digits with at most one point,
// an optional exponent (E, D or Q in either case, then zeros, a sign and digits; or a sign
// and digits right after the mantissa), or one of the words INF and NAN in any case. The
// first 10 significant digits and the decimal exponent are combined into the nearest double,
// which is then rounded to single precision. A magnitude above 3.4028235677973366e38 is an
// overflow and a nonzero magnitude of at most 1.4012984591045735e-45 an underflow; both are
// invalid, like any character out of place.
class real_scanner {
public:
    void feed(char c);
    void feed(std::string_view chars);
    std::optional<float> result() const;

    static constexpr int kept_digits = 10;

private:
    enum class stage : std::uint8_t {
        leading, mantissa, exponent_zeros, exponent_digits, word, invalid
    };
    void feed_mantissa(char c);
    void feed_digit(char c);
    void feed_exponent(char c);
    void feed_word(char c);
    std::optional<float> word_value(float sign) const;
    // The kept digits, the first of them at the given decimal exponent, as the nearest double.
    double nearest_double(std::int64_t first_digit_exponent) const;

    stage stage_ = stage::leading;
    bool negative_ = false;
    bool seen_point_ = false;
    bool exponent_negative_ = false;
    int digit_count_ = 0;           // significant digits seen, capped just above kept_digits
    std::uint64_t kept_ = 0;        // the kept digits as a number
    // Decimal exponent of the digits read as a fraction 0.d1d2...: the exponent of the first
    // significant digit plus one, from where the point stands. Saturated.
    std::int64_t fraction_exponent_ = 0;
    std::int64_t written_exponent_ = 0;  // the exponent after E, D or Q or the sign, saturated
    char word_[3] = {};
    int word_length_ = 0;
};

std::optional<std::int32_t> scan_integer(std::string_view token);
std::optional<float> scan_real(std::string_view token);

}  // namespace njdeck
