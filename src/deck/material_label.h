// What a block's label says of its material. The mass number, where a label gives one, is 1
// to 3 digits (0 for the natural element, also written "nat") with an "m" after it for the
// first metastable state and "m2" to "m9" for the higher ones: 1-H-2, 26-Fe-nat, 95-Am-242m,
// 95-Am242m, 72-Hf-178m2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace njdeck {

// The symbols of the elements, Z = 1 to 118.
inline constexpr std::size_t known_elements = 118;
// The symbol of Z, 1 to known_elements.
std::string_view element_symbol(int z);
// The Z whose symbol this is, in any letter case; 0 for none.
int z_of_symbol(std::string_view symbol);

// What a label of the shape Z-Sym- (1 to 3 digits, a hyphen, 1 or 2 letters, a hyphen) says
// of its element, for the checks of the symbol and the material numbers; z is 0 for a label
// of any other shape.
struct label_element {
    std::string_view label;  // as the deck writes it, without its outer blanks
    int z = 0;
    std::string_view symbol;  // as typed

    explicit label_element(std::string_view field);

    bool of_known_element() const
    {
        return z >= 1 && static_cast<std::size_t>(z) <= known_elements;
    }
    std::string_view right_symbol() const { return element_symbol(z); }
};

// ENDF-6 numbers the neutron materials of Z from 100 Z to 100 Z + 99 up to Z = 98, and the
// photo-atomic material of Z is 100 Z.
inline constexpr int last_z_of_own_materials = 98;
inline constexpr std::int32_t materials_per_z = 100;

// Whether the label's symbol is that of its Z (D and T stand for H-2 and H-3 too).
bool symbol_names_z(const label_element& element);

// The Z that the symbol of a label and both material numbers agree on while the label's own
// Z is another, so that the Z is the label's typo; 0 when they do not so agree.
int agreed_z(const label_element& element, std::int32_t matn, std::int32_t matg);

// The nuclide a label names, for the checks against the tapes: Z-Sym-A or Z-SymA, A the mass
// number and its state as above. z is 0 for a label of neither shape; mass is none for a
// label of the shape Z-Sym- whose rest is no mass number.
struct label_nuclide {
    std::string_view label;  // as the deck writes it, without its outer blanks
    int z = 0;
    std::optional<int> mass;
    bool metastable = false;
    int state = 0;  // the metastable state (LISO): 0 for the ground state, 1 for "m" or "m1"

    explicit label_nuclide(std::string_view field);

    bool of_known_element() const
    {
        return z >= 1 && static_cast<std::size_t>(z) <= known_elements;
    }
};

}  // namespace njdeck
