// The material list that --list writes from the tape index: one block per neutron evaluation
// (NSUB 10) of the tapes, in the order of ZA and then LISO, followed by the line EOF, which
// njdeck then reads as any other list.
//
// Each block has:
// - the key: the neutron MAT;
// - the label Z-Sym-A, with m for LISO 1 and m2 to m9 for the higher states, or Z-SymA where
//   that passes 9 characters (95-Am242m, 100-Fm255); a natural element (A = 0) as Z-Sym-0;
// - the neutron MAT and the MAT of the photo-atomic tape of its Z (100 Z with warning 123
//   where there is none, up to Z = 99);
// - the source tag: the library of NLIB, NVER and LREL of the head (ENDF/B-8.1); for TENDL,
//   whose NVER need not be the year of its release, and where that passes 10 columns, the
//   library's name of the head's third description record;
// - the sigma-zero values (1e10 alone unless --sigz gives others);
// - the MATXS name: the symbol in lower case, the mass number and m for LISO 1 (n, o, ...
//   for the higher states), the symbol alone for a natural element: am242m, c.
//
// Left out, each with its warning on standard error (no location line): two neutron tapes of
// one MAT (120) or of one ZA and LISO under two MATs (121), both of them; a material whose Z
// has two photo-atomic tapes (122), or none above Z = 99 (124); a ZA of no element (125); a
// label that does not fit its 9 characters (126); a material whose neutron tape, or whose
// Z's photo-atomic tape, NJOY cannot read as it stands (127: no TPID line, lines before it,
// a head whose MAT is not its sections').
#pragma once

#include "tapes/tape_index.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace njdeck {

inline constexpr std::size_t most_list_sigz = 10;

// The sigma-zero values of the blocks written, in barns.
struct list_sigz {
    std::array<float, most_list_sigz> values{1e10F};
    std::size_t count = 1;
};

// What --sigz takes, as diagnostic 79 says it.
inline constexpr std::string_view list_sigz_takes =
    "1 to 10 sigma-zero values in barns, separated by commas or blanks, each one digit times a "
    "power of ten, the first 1e10 or more and each smaller than the one before (1e10,1e4,100)";

// The values of --sigz's text, read as a block's sigma-zero record is: reals separated by
// commas or blanks. None for a text that is not such a list, or whose values a checked run
// would warn about (48 to 50, 81, 91). The blocks give each value as its one digit and power
// of ten: 1e10 1e4 1e2.
std::optional<list_sigz> read_list_sigz(std::string_view text);

// The source tag of a neutron tape's head as a block of the list gives it, into out (10
// characters are enough): the view of out that holds it.
std::string_view compose_source_tag(const tape_material& tape, std::span<char> out);

// Writes the list of the index's tapes to fd, in writes of a block of bytes, and the
// warnings of the materials left out to standard error. A write that fails raises 22 for
// unit 6.
void write_material_list(const tape_index& index, const list_sigz& sigz, int fd);

}  // namespace njdeck
