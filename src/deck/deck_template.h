// The processing deck: NJOY input lines for moder, reconr, broadr, heatr, gaspr, purr, acer
// (twice), groupr, reconr again for photo-atomic data, gaminr and matxsr, ending in "stop".
// Each line is literal text with placeholders that deck production fills in with the
// block's field, left-justified and cut to its trimmed length:
//   {label} matlabel   {tag} srctag   {mx} mxname   {matn} {matg} {nsigz} the number texts.
// Every {label}, {tag} and {mx} stands inside a title's apostrophes, so each apostrophe of
// the field is written twice there: NJOY reads the doubled apostrophe as one.
// A line that is exactly {sigz} stands for the sigma-zero list lines, and {beryllium} for
// the group-structure lines that 4-Be-9 from JEFF-3.0 needs.
#pragma once

#include "text/text_field.h"

#include <array>
#include <iterator>
#include <cstddef>
#include <string_view>

namespace njdeck {

// The titles differ where they differ on purpose and are kept exactly so: the two acer/groupr
// titles read "NJOY 99.90" where the others read "NJOY-99.90", and the two moder titles name
// the library KESTAE.
inline constexpr std::string_view deck_template[] = {
    "moder / Extract/convert neutron evaluated data",
    "1 -21",
    "'{label} from KESTAE-2.1'/",
    "20 {matn}",
    "0/",
    "moder / Extract/convert photo-atomic data",
    "1 -41",
    "'{label} from KESTAE photo-atomic'/",
    "40 {matg}",
    "0/",
    "reconr / Reconstruct XS for neutrons",
    "-21 -22",
    "'KESTA-2.1 PENDF for {label}'/",
    "{matn} 2/",
    "0.001 0. 0.003/",
    "'KESTA-2.1: {label} from {tag}'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "0/",
    "broadr / Doppler broaden XS",
    "-21 -22 -23",
    "{matn} 1 0 0 0./",
    "0.001 2.0e6 0.003/",
    "300.",
    "0/",
    "heatr / Add heating kerma and damage energy",
    "-21 -23 -24/",
    "{matn} 2 0 0 0 2/",
    "443 444/",
    "gaspr / Add gas production",
    "-21 -24 -25",
    "purr / Process Unresolved Resonance Range if any",
    "-21 -25 -26",
    "{matn} 1 {nsigz} 20 100/",
    "300.",
    "{sigz}",
    "0/",
    "acer / Prepare ACE files",
    "-21 -26 0 27 28",
    "1 0 1 .21/",
    "'{label} from KESTA-2.1({tag}) NJOY 99.90 ZPK/OLMA Nov2004'/",
    "{matn} 300.",
    "1 1/",
    "/",
    "acer / Check ACE files",
    "0 27 0 29 30",
    "7 1 1 -1/",
    "/",
    "groupr / Prepare multigroup data for neutrons",
    "-21 -26 0 31",
    "{matn} 17 10 11 6 1 {nsigz} 1/",
    "'{label} from KESTA-2.1({tag}) NJOY 99.90 ZPK/OLMA Nov2004'/",
    "300.",
    "{sigz}",
    "3/",
    "3  251 'mubar'/",
    "3  252 'xi'/",
    "3  253 'gamma'/",
    "3  259 '1/v'/",
    "{beryllium}",
    "16/",
    "0/",
    "0/",
    "reconr / Reconstruct photo-atomic data",
    "-41 -42",
    "'KESTA-2.1 photo-atomic PENDF TAPE for {label}'/",
    "{matg} 2/",
    "0.001 0. 0.003/",
    "'KESTA-2.1: {label} from ENDF/B-VI'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "0/",
    "gaminr / Prepare multigroup data for photons",
    "-41 -42 0 43/",
    "{matg} 10 3 6 1/",
    "'{label} from KESTA-2.1(ENDF/B-VI) NJOY-99.90 ZPK/OLMA Nov2004'/",
    "-1/",
    "0/",
    "matxsr / Produce MATXS file",
    "31 43 44/",
    "1 'kesta-2.1 {mx}'/",
    "2 3 3 1",
    "'KESTA-2.1: {label} from {tag}'/",
    "'Photo-atomic data from ENDF/B-VI'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "'n' 'g'/",
    "175 42",
    "'nscat' 'ng' 'gscat'/",
    "1 1 2/",
    "1 2 2/",
    "'{mx}' {matn} {matg}/",
    "stop",
};
static_assert(std::size(deck_template) == 90);

// The beryllium lines, and the line that stands in their place for every other material.
inline constexpr std::array<std::string_view, 3> beryllium_lines = {"6  2/", "8  875/",
                                                                    "8 -890/"};
inline constexpr std::string_view plain_group_line = "6/";
inline constexpr std::string_view beryllium_label = "4-Be-9";
inline constexpr std::string_view beryllium_tag = "JEFF-3.0";

// A deck gets the beryllium lines when its label and source tag, as the deck writes them
// (left-justified, trailing blanks left off), are exactly 4-Be-9 and JEFF-3.0.
constexpr bool is_beryllium(std::string_view label, std::string_view tag)
{
    return stripped(label) == beryllium_label && stripped(tag) == beryllium_tag;
}

}  // namespace njdeck
