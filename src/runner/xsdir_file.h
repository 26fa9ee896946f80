// lib/xsdir, the directory of a run's ACE files in the form MCNP reads (its manual's "XSDIR
// data directory file", as in LA-UR-22-30006, Rev. 1) and OpenMC's openmc-ace-to-hdf5
// --xsdir takes:
//   atomic weight ratios
//      ZA  AWR          one line per ZA, the first material's AWR for a ZA met twice
//   directory
//   ZAID AWR NAME 0 ...  acer's directory line of each material, in the list's order
// with no datapath line: each NAME is the ACE file's name relative to lib/ and its access
// route 0, so that the ACE files are found beside lib/xsdir (MCNP's DATAPATH, OpenMC's
// folder of the xsdir file). A directory line longer than 80 columns, the line MCNP reads,
// is continued on the next line: its words go on there after a last word "+".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace njdeck {

inline constexpr std::size_t xsdir_columns = 80;

// One material of lib/xsdir.
struct xsdir_entry {
    int za = 0;                  // the ZAID without its suffix
    std::string awr;             // as the ACE header gives it: 0.999167
    std::string directory_line;  // lib/KEY.xsdir's line, without its line end
};

std::string xsdir_text(std::span<const xsdir_entry> entries);

// A directory line cut into lines of at most xsdir_columns, each but the last ended by " +".
std::string continued_line(std::string_view line);

}  // namespace njdeck
