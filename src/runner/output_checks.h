// The checks of a finished NJOY run's outputs, beyond acer's own, before they go into lib/:
// what each file must hold for the deck and tapes that made it, and no number that is not
// one. A file that fails makes the run's class "output suspect: WHAT":
//   ACE ZAID         tape27's ZAID is not the neutron tape's ZA with the deck's acer suffix
//   ACE temperature  tape27's temperature is not the deck's, in MeV, to its 5 digits
//   ACE AWR          tape27's AWR is not the neutron tape's, to its 6 decimals
//   ACE length       NXS(1) is not the number of values of the XSS array after the header
//   xsdir length     tape28's table length is not NXS(1)
//   NaN, Inf, ****   a number field holds NaN, Inf(inity) or the asterisks of a number too wide
//                    for its field: in tape27 from the third line on (the first two are the
//                    header and title), in the GENDF tapes 31 and 43 columns 1 to 66 of every
//                    line but the first (the tape's label), in the MATXS tape 44 the lines of
//                    its number records (1d, 4d, 7d, 9d, 10d; the others hold names and text)
//   GENDF MAT        a line of tape31 or tape43 has a MAT other than the deck's, or none has it
//   GENDF groups     tape31 has not the deck's 175 neutron groups, or tape43 its 42 photon groups
//   MATXS name       tape44's material (its 5d record) is not the deck's MATXS name
// The files are read through once each, line by line.
#pragma once

#include "runner/run_class.h"
#include "runner/safe_folder.h"

#include <optional>
#include <string>
#include <string_view>

namespace njdeck {

// What the outputs of one deck must hold.
struct output_expectations {
    std::string zaid;          // 1001.21c
    double temperature_mev = 0;
    double awr = 0;            // the neutron tape's
    int mat = 0;               // the neutron MAT
    int photo_mat = 0;
    std::string matxs_name;    // as NJOY reads it: doubled apostrophes made one
};

// The MATs and MATXS name of a deck, from its matxsr material line (the last line before
// "stop": 'NAME' MATN MATG/); none when the text has no such line.
struct deck_facts {
    int mat = 0;
    int photo_mat = 0;
    std::string matxs_name;
};
std::optional<deck_facts> facts_of_deck(std::string_view deck_text);

// The ZAID acer gives the evaluation of this ZA, whatever its metastable state: the ZA with
// the deck's acer suffix and "c" (1001.21c).
std::string zaid_of(int za);

// The expectations of a deck with these facts whose neutron tape holds ZA and AWR: the ZAID
// of the ZA with the acer card's suffix, the temperature of the acer card in MeV.
output_expectations expected_outputs(const deck_facts& deck, int za, double awr);

// The class of the outputs in the folder (tape27, tape28 with its line given, tape31,
// tape43, tape44): ok, or the first suspect one with what is wrong in its message. A read
// that fails throws io_failure.
run_class check_outputs(const folder& work, std::string_view xsdir_line,
                        const output_expectations& expected);

}  // namespace njdeck
