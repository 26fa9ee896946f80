// The fixed columns of ENDF-6 lines.
#include "tapes/endf_line.h"

#include "report/ascii.h"

#include <charconv>
#include <cmath>

namespace njdeck {
namespace {

constexpr std::size_t field_chars = 11;
constexpr std::size_t mat_column = 66;  // from 0: columns 67-70, 71-72, 73-75
constexpr std::size_t mf_column = 70;
constexpr std::size_t mt_column = 72;
constexpr std::size_t control_end = 75;
constexpr long endf6_format = 6;
constexpr double highest_za = 999999;

// The field's characters without its blanks, at most out.size() of them; none when there
// are more.
std::optional<std::string_view> blanks_removed(std::string_view field, std::span<char> out)
{
    std::size_t used = 0;
    for (const char c : field) {
        if (c == ' ')
            continue;
        if (used == out.size())
            return std::nullopt;
        out[used++] = c;
    }
    return std::string_view(out.data(), used);
}

bool is_sign(char c) { return c == '+' || c == '-'; }

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The number of a field: its blanks left out, 0 when nothing is left, else what number makes
// of the rest; none when the field holds more than a field's characters.
template <class Number, class Read>
std::optional<Number> field_number(std::string_view field, Read number)
{
    std::array<char, field_chars> chars{};
    const std::optional<std::string_view> text = blanks_removed(field, chars);
    if (!text)
        return std::nullopt;
    if (text->empty())
        return Number{0};
    return number(*text);
}

// An optional sign and digits.
std::optional<long> integer_text(std::string_view digits)
{
    const bool negative = digits.front() == '-';
    if (is_sign(digits.front()))
        digits.remove_prefix(1);
    if (digits.empty() || leading_digits(digits) != digits.size())
        return std::nullopt;
    long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? -value : value;
}

// A mantissa (a sign, digits, a point, digits: at least one digit in all) and an optional
// exponent, with or without its letter.
std::optional<double> real_text(std::string_view rest)
{
    std::size_t length = is_sign(rest.front()) ? 1 : 0;
    const std::size_t whole = leading_digits(rest.substr(length));
    length += whole;
    std::size_t fraction = 0;
    if (rest.substr(length, 1) == ".") {
        fraction = leading_digits(rest.substr(length + 1));
        length += 1 + fraction;
    }
    if (whole + fraction == 0)
        return std::nullopt;
    // The mantissa, an "e" and the exponent, for from_chars, which takes no plus sign.
    const std::size_t plus = rest.front() == '+' ? 1 : 0;
    std::array<char, 2 * field_chars> normal{};
    std::copy_n(rest.begin() + static_cast<std::ptrdiff_t>(plus), length - plus, normal.begin());
    std::size_t used = length - plus;
    rest.remove_prefix(length);
    if (!rest.empty()) {
        if (is_exponent_letter(rest.front()))
            rest.remove_prefix(1);
        else if (!is_sign(rest.front()))
            return std::nullopt;
        const std::size_t sign = !rest.empty() && is_sign(rest.front()) ? 1 : 0;
        if (rest.size() == sign || leading_digits(rest.substr(sign)) != rest.size() - sign)
            return std::nullopt;
        normal[used++] = 'e';
        std::copy(rest.begin(), rest.end(), normal.begin() + static_cast<std::ptrdiff_t>(used));
        used += rest.size();
    }
    double value = 0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + used, value);
    if (error != std::errc() || end != normal.data() + used)
        return std::nullopt;
    return value;
}

// The field of a record line, blank where the line is shorter.
std::string_view record_field(std::string_view line, std::size_t index)
{
    const std::size_t start = index * field_chars;
    return start < line.size() ? line.substr(start, field_chars) : std::string_view();
}

std::optional<int> int_field(std::string_view line, std::size_t index)
{
    const std::optional<long> value = endf_integer(record_field(line, index));
    if (!value || *value < -999999999 || *value > 999999999)
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

std::optional<long> endf_integer(std::string_view field)
{
    return field_number<long>(field, integer_text);
}

std::optional<double> endf_real(std::string_view field)
{
    return field_number<double>(field, real_text);
}

endf_control endf_control::of(std::string_view line)
{
    endf_control control;
    if (line.size() < control_end)
        return control;
    const std::optional<long> mat = endf_integer(line.substr(mat_column, mf_column - mat_column));
    const std::optional<long> mf = endf_integer(line.substr(mf_column, mt_column - mf_column));
    const std::optional<long> mt = endf_integer(line.substr(mt_column, control_end - mt_column));
    if (!mat || !mf || !mt)
        return control;
    return {true, *mat, *mf, *mt};
}

std::optional<endf_head> endf_head::of(std::span<const std::string_view, records> lines)
{
    const endf_control control = endf_control::of(lines[0]);
    const std::optional<double> za = endf_real(record_field(lines[0], 0));
    const std::optional<double> awr = endf_real(record_field(lines[0], 1));
    const std::optional<int> nlib = int_field(lines[0], 4);
    const std::optional<int> nmod = int_field(lines[0], 5);
    const std::optional<int> liso = int_field(lines[1], 3);
    const std::optional<int> nfor = int_field(lines[1], 5);
    const std::optional<int> lrel = int_field(lines[2], 2);
    const std::optional<int> nsub = int_field(lines[2], 4);
    const std::optional<int> nver = int_field(lines[2], 5);
    if (!control.valid || !za || !awr || !liso || !nfor || !nsub || *nfor != endf6_format)
        return std::nullopt;
    if (!nlib || !nmod || !lrel || !nver)
        return std::nullopt;
    const double whole = std::round(*za);
    if (!(whole >= 0 && whole <= highest_za) || std::abs(whole - *za) > 1e-6 * (1 + whole))
        return std::nullopt;
    return endf_head{static_cast<int>(control.mat), static_cast<int>(whole), *liso, *nsub,
                     *nlib, *nmod, *lrel, *nver, {}, *awr};
}

std::string_view endf_library_name(std::string_view description)
{
    description = description.substr(0, std::min(description.size(), mat_column));
    const std::size_t start = description.find_first_not_of("- ");
    if (start == std::string_view::npos)
        return {};
    description.remove_prefix(start);
    return description.substr(0, description.find(' '));
}

int endf_description_records(std::string_view fourth_record)
{
    return int_field(fourth_record, 4).value_or(0);
}

}  // namespace njdeck
