// Conversion of free-format number tokens, one character at a time.
#include "recio/number_scan.h"

#include "report/ascii.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace njdeck {
namespace {

bool is_exponent_letter(char c)
{
    const char u = ascii_upper(c);
    return u == 'E' || u == 'D' || u == 'Q';
}

constexpr int max_int_digits = 10;
constexpr std::uint64_t positive_bound = 2147483647u;
constexpr std::uint64_t negative_bound = 2147483648u;

// Exponents and digit counts are held to this size, far beyond any token length that can be
// read, so that no counter wraps and a capped exponent can never cancel a real one.
constexpr std::int64_t exponent_saturation = 1'000'000'000'000'000;

// Decimal exponents (of the first significant digit) outside these cannot give a value that
// fits; those inside are left to the exact bounds below.
constexpr std::int64_t largest_exponent = 38;
constexpr std::int64_t smallest_exponent = -46;

// The powers of ten that a double holds exactly.
constexpr int largest_exact_power = 22;
constexpr std::array<double, largest_exact_power + 1> exact_powers_of_ten = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
static_assert(real_scanner::kept_digits <= 15, "kept digits must stay below 2^53");

constexpr double overflow_bound = 3.4028235677973366e38;
constexpr double underflow_bound = 1.4012984591045735e-45;

std::int64_t saturate(std::int64_t value)
{
    return std::clamp(value, -exponent_saturation, exponent_saturation);
}

}  // namespace

void int_scanner::feed(char c)
{
    if (invalid_)
        return;
    if (!in_digits_) {
        if (c == '-')
            negative_ = true;
        else if (c >= '1' && c <= '9')
            in_digits_ = true;
        else if (c != '+' && c != '0')
            invalid_ = true;
        if (!in_digits_)
            return;
    } else if (!ascii_digit(c)) {
        invalid_ = true;
        return;
    }
    // Past ten digits the value overflows whatever follows; stop accumulating.
    if (significant_digits_ <= max_int_digits)
        ++significant_digits_;
    if (significant_digits_ <= max_int_digits)
        magnitude_ = magnitude_ * 10 + static_cast<std::uint64_t>(digit_value(c));
}

void int_scanner::feed(std::string_view chars)
{
    for (const char c : chars) {
        if (invalid_)
            return;
        feed(c);
    }
}

std::optional<std::int32_t> int_scanner::result() const
{
    if (invalid_ || significant_digits_ > max_int_digits)
        return std::nullopt;
    if (magnitude_ > (negative_ ? negative_bound : positive_bound))
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude_);
    return static_cast<std::int32_t>(negative_ ? -value : value);
}

void real_scanner::feed(char c)
{
    switch (stage_) {
    case stage::leading:
        if (c == '-')
            negative_ = true;
        else if (ascii_upper(c) == 'I' || ascii_upper(c) == 'N')
            feed_word(c);
        else if (c != '+' && c != '0')
            feed_mantissa(c);
        return;
    case stage::mantissa:
        feed_mantissa(c);
        return;
    case stage::exponent_zeros:
    case stage::exponent_digits:
        feed_exponent(c);
        return;
    case stage::word:
        feed_word(c);
        return;
    case stage::invalid:
        return;
    }
}

// The digits of a mantissa, the most of a token, are taken without the stage dispatch.
void real_scanner::feed(std::string_view chars)
{
    for (const char c : chars) {
        if (stage_ == stage::mantissa && ascii_digit(c))
            feed_digit(c);
        else
            feed(c);
    }
}

void real_scanner::feed_mantissa(char c)
{
    stage_ = stage::mantissa;
    if (c == '.' && !seen_point_) {
        seen_point_ = true;
    } else if (ascii_digit(c)) {
        feed_digit(c);
    } else if (is_exponent_letter(c)) {
        stage_ = stage::exponent_zeros;
    } else if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        stage_ = stage::exponent_digits;
    } else {
        stage_ = stage::invalid;
    }
}

void real_scanner::feed_digit(char c)
{
    if (c == '0' && digit_count_ == 0) {
        // A zero before the first significant digit only shifts the point.
        if (seen_point_)
            fraction_exponent_ = saturate(fraction_exponent_ - 1);
        return;
    }
    if (digit_count_ < kept_digits)
        kept_ = kept_ * 10 + static_cast<std::uint64_t>(digit_value(c));
    digit_count_ = std::min(digit_count_ + 1, kept_digits + 1);
    if (!seen_point_)
        fraction_exponent_ = saturate(fraction_exponent_ + 1);
}

void real_scanner::feed_exponent(char c)
{
    if (stage_ == stage::exponent_zeros) {
        if (c == '0')
            return;
        if (c == '+' || c == '-') {
            exponent_negative_ = c == '-';
            stage_ = stage::exponent_digits;
            return;
        }
        stage_ = stage::exponent_digits;
    }
    if (!ascii_digit(c)) {
        stage_ = stage::invalid;
        return;
    }
    written_exponent_ = saturate(written_exponent_ * 10 + digit_value(c));
}

void real_scanner::feed_word(char c)
{
    stage_ = stage::word;
    if (word_length_ == static_cast<int>(sizeof word_)) {
        stage_ = stage::invalid;
        return;
    }
    word_[word_length_++] = ascii_upper(c);
}

std::optional<float> real_scanner::result() const
{
    const float sign = negative_ ? -1.0f : 1.0f;
    if (stage_ == stage::invalid)
        return std::nullopt;
    if (stage_ == stage::word)
        return word_value(sign);
    if (digit_count_ == 0)
        return sign * 0.0f;
    const std::int64_t written = exponent_negative_ ? -written_exponent_ : written_exponent_;
    const std::int64_t first_digit_exponent = fraction_exponent_ + written - 1;
    if (first_digit_exponent > largest_exponent || first_digit_exponent < smallest_exponent - 1)
        return std::nullopt;
    const double magnitude = nearest_double(first_digit_exponent);
    if (magnitude > overflow_bound || magnitude <= underflow_bound)
        return std::nullopt;
    return sign * static_cast<float>(magnitude);
}

std::optional<float> real_scanner::word_value(float sign) const
{
    const std::string_view word(word_, static_cast<std::size_t>(word_length_));
    if (word == "INF")
        return sign * std::numeric_limits<float>::infinity();
    if (word == "NAN")
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
    return std::nullopt;
}

// The kept digits as an integer, scaled by the exponent of the last kept digit. Ten digits
// are below 2^53, so that they and a power of ten up to 10^22 are doubles exactly, and one
// multiplication or division rounds their exact product or quotient once, to the nearest
// double, as the decimal conversion does.
double real_scanner::nearest_double(std::int64_t first_digit_exponent) const
{
    const int kept = std::min(digit_count_, kept_digits);
    const std::int64_t exponent = first_digit_exponent - (kept - 1);
    if (-largest_exact_power <= exponent && exponent <= largest_exact_power) {
        const auto value = static_cast<double>(kept_);
        const double power = exact_powers_of_ten[static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)];
        return exponent < 0 ? value / power : value * power;
    }
    char text[kept_digits + 8];
    char* const exponent_at = std::to_chars(text, text + kept_digits, kept_).ptr;
    *exponent_at = 'e';
    const auto end = std::to_chars(exponent_at + 1, text + sizeof text, exponent).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

std::optional<std::int32_t> scan_integer(std::string_view token)
{
    int_scanner scanner;
    scanner.feed(token);
    return scanner.result();
}

std::optional<float> scan_real(std::string_view token)
{
    real_scanner scanner;
    scanner.feed(token);
    return scanner.result();
}

}  // namespace njdeck
