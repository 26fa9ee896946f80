// The fixed columns of an ENDF-6 line: the control fields of columns 67 to 75 (MAT, MF, MT)
// and the six 11-column fields of a record, read byte by byte, and the head of a material's
// MF1/MT451 section from its first three records.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace njdeck {

// A line of this many bytes or more (its CR included) is no ENDF line: it is read as an
// empty one.
inline constexpr std::ptrdiff_t longest_tape_line = 4096;

// The number of an integer field: blanks left out (a blank field is 0), then an optional
// sign and digits. None for anything else.
std::optional<long> endf_integer(std::string_view field);

// The number of a real field in any of the forms tapes use: " 1.001000+3" (the exponent's
// sign without an E), "1000.00000", "1.0000E+11", "1.0D+0"; blanks left out, a blank field
// is 0. None for anything else.
std::optional<double> endf_real(std::string_view field);

// Columns 67 to 75 of a line.
struct endf_control {
    bool valid = false;  // the line reaches column 75 and the three fields are integers
    long mat = 0;
    long mf = 0;
    long mt = 0;

    static endf_control of(std::string_view line);
    bool in_head_section() const { return valid && mf == 1 && mt == 451; }
};

// A line kept for a later look, as long as any ENDF line; a longer one is cut.
struct kept_line {
    std::array<char, 96> chars{};
    std::size_t length = 0;

    void keep(std::string_view line)
    {
        length = std::min(line.size(), chars.size());
        std::copy_n(line.begin(), length, chars.begin());
    }
    std::string_view text() const { return {chars.data(), length}; }
};

// What the head of a material's MF1/MT451 section says: ZA, AWR, the MAT, NLIB and NMOD from
// its first record, LISO and NFOR from the second, LREL, NSUB and NVER from the third; and the
// library's name from the third description record, where the section holds one.
struct endf_head {
    static constexpr std::size_t records = 3;
    // The records looked at in all: the four of numbers and the first three of description.
    static constexpr std::size_t records_to_name = 7;
    int mat = 0;
    int za = 0;
    int liso = 0;
    int nsub = 0;
    int nlib = 0;  // the library (0 ENDF/B, 2 JEFF, 17 TENDL, ...)
    int nmod = 0;  // the modification of the evaluation
    int lrel = 0;  // the release of the library's version
    int nver = 0;  // the library's version
    std::string library;  // "ENDF/B-VIII.1", "TENDL-2023", ...; empty when not given
    double awr = 0;       // the mass in neutron masses

    // The head of the three records, none when a field cannot be read, ZA is not a whole
    // number from 0 to 999999, or NFOR is not 6 (the material is no ENDF-6 evaluation).
    static std::optional<endf_head> of(std::span<const std::string_view, records> lines);
};

// The library's name that a description record of a head gives: its first word after the
// dashes that begin it ("---- ENDF/B-VIII.1    MATERIAL 2723" gives "ENDF/B-VIII.1"); empty
// when there is none.
std::string_view endf_library_name(std::string_view description);

// The count of description records (NWD) that the fourth record of a head gives; 0 when it
// cannot be read.
int endf_description_records(std::string_view fourth_record);

}  // namespace njdeck
