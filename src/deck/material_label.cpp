// What a label says of its material.
#include "deck/material_label.h"

#include "report/ascii.h"
#include "text/text_field.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace njdeck {
namespace {

constexpr std::array<std::string_view, known_elements> element_symbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

constexpr std::size_t most_digits = 3;
constexpr std::size_t most_letters = 2;

int number_of(std::string_view digits)
{
    return std::accumulate(digits.begin(), digits.end(), 0,
                           [](int value, char digit) { return value * 10 + digit_value(digit); });
}

bool is_natural(std::string_view text)
{
    return text.size() == 3 && (text[0] == 'n' || text[0] == 'N') &&
           (text[1] == 'a' || text[1] == 'A') && (text[2] == 't' || text[2] == 'T');
}

struct mass_part {
    int mass = 0;
    int state = 0;
};

// The state after a mass number: none for the ground state, "m" (or "m1") for the first
// metastable state, "m2" to "m9" for the higher ones, the m in either case; -1 for any other
// text.
int state_of(std::string_view text)
{
    if (text.empty())
        return 0;
    if (text.front() != 'm' && text.front() != 'M')
        return -1;
    if (text.size() == 1)
        return 1;
    if (text.size() == 2 && ascii_digit(text[1]) && text[1] != '0')
        return digit_value(text[1]);
    return -1;
}

// The mass number and its state, as the whole of text: "2", "242m", "178m2", "nat".
std::optional<mass_part> mass_of(std::string_view text)
{
    if (is_natural(text))
        return mass_part{};
    const std::size_t digits = leading_digits(text);
    if (digits < 1 || digits > most_digits)
        return std::nullopt;
    const int state = state_of(text.substr(digits));
    if (state < 0)
        return std::nullopt;
    return mass_part{number_of(text.substr(0, digits)), state};
}

// The parts of a label that begins Z-Sym: the digits of Z, the symbol and the rest.
struct label_parts {
    int z = 0;  // 0 for a label that does not begin so
    std::string_view symbol;
    std::string_view rest;
};

label_parts parts_of(std::string_view label)
{
    const std::size_t digits = leading_digits(label);
    if (digits < 1 || digits > most_digits || label.substr(digits, 1) != "-")
        return {};
    const std::string_view after = label.substr(digits + 1);
    const std::size_t letters = leading_count(after, ascii_letter);
    if (letters < 1 || letters > most_letters)
        return {};
    return {number_of(label.substr(0, digits)), after.substr(0, letters), after.substr(letters)};
}

}  // namespace

std::string_view element_symbol(int z)
{
    return element_symbols.at(static_cast<std::size_t>(z - 1));
}

int z_of_symbol(std::string_view symbol)
{
    const auto* found = std::find_if(element_symbols.begin(), element_symbols.end(),
                                     [symbol](std::string_view s) {
                                         return ascii_equal_ignoring_case(symbol, s);
                                     });
    return found == element_symbols.end() ? 0
                                          : static_cast<int>(found - element_symbols.begin()) + 1;
}

bool symbol_names_z(const label_element& element)
{
    return ascii_equal_ignoring_case(element.symbol, element.right_symbol()) ||
           (element.z == 1 && (ascii_equal_ignoring_case(element.symbol, "D") ||
                               ascii_equal_ignoring_case(element.symbol, "T")));
}

int agreed_z(const label_element& element, std::int32_t matn, std::int32_t matg)
{
    if (!element.of_known_element() || symbol_names_z(element))
        return 0;
    const int right = z_of_symbol(element.symbol);
    const bool agree = right != 0 && right <= last_z_of_own_materials &&
                       matn >= materials_per_z * right && matn < materials_per_z * (right + 1) &&
                       matg == materials_per_z * right;
    return agree ? right : 0;
}

label_element::label_element(std::string_view field) : label(stripped(field))
{
    const label_parts parts = parts_of(label);
    if (!parts.rest.starts_with('-'))
        return;
    z = parts.z;
    symbol = parts.symbol;
}

label_nuclide::label_nuclide(std::string_view field) : label(stripped(field))
{
    const label_parts parts = parts_of(label);
    const bool hyphen = parts.rest.starts_with('-');
    const std::optional<mass_part> part = mass_of(hyphen ? parts.rest.substr(1) : parts.rest);
    // Without the hyphen, the label is of this shape only with a mass number after the symbol.
    if (parts.z == 0 || (!hyphen && !part))
        return;
    z = parts.z;
    if (part) {
        mass = part->mass;
        state = part->state;
        metastable = state > 0;
    }
}

}  // namespace njdeck
