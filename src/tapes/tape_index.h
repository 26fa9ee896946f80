// The index of the ENDF-6 tapes under the folders a run is given (--tapes): for each
// material of each tape, the head of its MF1/MT451 section (MAT, ZA, LISO, NSUB; NLIB, NVER,
// LREL, NMOD and the library's name of its description), so that a block's material numbers
// can be matched to the files that hold them.
//
// What it promises:
// - Every regular file in the folders and in the folders below them is looked at; a link is
//   followed, to a file or a folder, and a folder or file reached twice (two links, or two
//   folders given that overlap) is looked at once, so that no walk loops. Names that begin
//   with "." are left out, as ls leaves them out.
// - A file is an ENDF-6 tape when one of its first lines (64 KiB) begins the MF1/MT451
//   section of a material: three records with MF 1 and MT 451 (columns 71-72 and 73-75)
//   under one MAT (columns 67-70), the second of which gives NFOR 6. Every other file is
//   passed over and counted. Lines end with LF or CR LF; fields are read byte by byte and a
//   blank integer field is 0; numbers are read in the ENDF forms (" 1.001000+3",
//   "1000.00000", "1.0000E+11").
// - Of a tape whose last material is its first, only the head and the last few KiB are
//   read; a tape that holds several materials is read through, and each is indexed. A read
//   ends at the first piece that holds a byte no ENDF-6 text has (a zero byte, a control
//   character): a sparse or binary file costs one piece, not its length.
// - What would keep NJOY from reading a tape as it stands is noted with each of its
//   materials (tape_fault): the lines before its first head, and, for a tape read through,
//   a head whose MAT is not that of the first section after it.
// - A folder given that cannot be opened or read ends the process with diagnostic 22 for
//   unit 20 and, through the run's end lines (tape_failure::compose_line), a line that names
//   it: before a run writes anything. A folder or file below it that cannot be read is
//   passed over, and noted (passed_files) with compressed data (the magic bytes of
//   report/compressed_data.h) and links that lead nowhere, all of which may hold a tape.
// - A file whose bytes are those of a tape already indexed under the same first MAT,
//   sublibrary and size is that tape once more: counted (copies) and not indexed, so that
//   the first in the walk's order (the folders' order, then names in byte order) stands for
//   both. Only files of equal size are compared.
// - The index's walk reads every file through one buffer of its own; nothing is kept
//   outside the objects, so two indexes may be made at once.
#pragma once

#include "report/compressed_data.h"
#include "report/diagnostics.h"
#include "tapes/endf_line.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace njdeck {

inline constexpr int nsub_photo_atomic = 3;
inline constexpr int nsub_incident_neutron = 10;

// The unit a failure of the tape folders names: NJOY reads the neutron tape as unit 20.
inline constexpr int tape_unit = 20;

// What keeps NJOY from reading a tape as it stands: moder takes the first line of a tape for
// its TPID line and reads the first material's MF1/MT451 head from the next, and the modules
// after it find a material by the MAT of its sections.
enum class tape_fault : std::uint8_t {
    none,
    no_tpid,                // the first line is the first MF1/MT451 head
    lines_before_tpid,      // fault_number lines stand before the TPID line
    head_mat_not_sections,  // the sections after the head carry the MAT fault_number
};

// The tape folder whose call failed, kept by the run (its end lines) for the line after the
// location line.
class tape_failure {
public:
    // Keeps the path, then ends the process with diagnostic 22 for tape_unit.
    [[noreturn]] void raise(const std::string& path, const char* call, int error);
    // " The tape folder is PATH." after diagnostic 22 for tape_unit, composed into out; 0 for
    // any other failure, or before a failure.
    std::size_t compose_line(diag number, int unit, char* out, std::size_t out_size) const;

private:
    std::string path_;
};

// A file under the tape folders that is passed over though it may hold a tape.
struct passed_file {
    enum class why : std::uint8_t { compressed, dangling_link, unreadable };
    std::string path;
    why reason;
    const compressed_format* format = nullptr;  // of compressed data
};

struct tape_material {    // one material of one ENDF-6 tape, from its MF1/MT451 head
    std::string path;     // the file, as found under a --tapes folder (absolute)
    int mat = 0;
    int za = 0;           // ZA as an integer (1001 for H-1)
    int liso = 0;         // the metastable state, 0 for the ground state
    int nsub = 0;         // the sublibrary: 10 incident neutrons, 3 photo-atomic
    std::uint64_t file_bytes = 0;
    int nlib = 0;         // the library: 0 ENDF/B, 2 JEFF, 6 JENDL, 17 TENDL, ...
    int nmod = 0;         // the modification of the evaluation
    int lrel = 0;         // the release of the library's version
    int nver = 0;         // the library's version (8 for ENDF/B-VIII)
    std::string library;  // the name of the third description record ("TENDL-2023"), or ""
    tape_fault fault = tape_fault::none;
    int fault_number = 0;  // the lines before the TPID line, or the MAT of the sections
    double awr = 0;        // the mass in neutron masses

    // Whether NJOY reads the tape of this material as it stands.
    bool njoy_reads_as_it_stands() const { return fault == tape_fault::none; }
};

// Every material of the tape open as fd (path names it), read from its start as the index
// reads a tape; none when it is no regular file or no ENDF-6 tape. A tape that cannot be read
// ends the process with diagnostic 22 for unit 20 through failure, as a tape of the folders
// does.
std::vector<tape_material> materials_of_tape(int fd, const std::string& path,
                                             tape_failure& failure);

class tape_index {
public:
    // Indexes every ENDF-6 tape in the folders and the folders below them; a relative folder
    // is taken from the current folder. A folder given that cannot be read ends the process
    // through failure, which the run's end lines then ask for the line that names it.
    static tape_index of_folders(std::span<const std::string> folders, tape_failure& failure);
    // The same where no end lines ask which folder failed.
    static tape_index of_folders(std::span<const std::string> folders);

    // Every indexed material with this MAT and sublibrary (0, 1 or more: two is a conflict),
    // in the order of the paths.
    std::vector<const tape_material*> find(int mat, int nsub) const;
    std::size_t tapes() const { return tapes_; }              // files indexed
    std::size_t passed_over() const { return passed_over_; }  // files that are not ENDF-6
    std::size_t entries() const { return entries_; }  // the entries the walk looked at
    std::span<const tape_material> materials() const { return materials_; }
    // Of the files passed over, those that may hold a tape, in the walk's order.
    std::span<const passed_file> passed_files() const { return passed_files_; }
    // Files whose bytes are those of a tape indexed before them, counted once.
    std::size_t copies() const { return copies_; }

private:
    friend class tape_walk;
    std::vector<tape_material> materials_;
    std::vector<passed_file> passed_files_;
    std::size_t tapes_ = 0;
    std::size_t passed_over_ = 0;
    std::size_t copies_ = 0;
    std::size_t entries_ = 0;
};

}  // namespace njdeck
