// The checks of a block against the tape index: which tapes go with the block, whether it
// can be processed, the warnings (or, for the quiet look-up, none), and the labels' nuclides
// they compare with the tapes' heads.
#include "deck/material_label.h"
#include "deck/tape_check.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

namespace njdeck {
namespace {

struct nuclide_case {
    const char* label;
    int z;
    int mass;  // -1: none
    int state;
};

TEST(LabelNuclide, ReadsZMassAndState)
{
    const nuclide_case cases[] = {
        {"1-H-2", 1, 2, 0},        {"95-Am-242m", 95, 242, 1}, {"95-Am242m", 95, 242, 1},
        {"26-Fe-nat", 26, 0, 0},   {"6-C-0", 6, 0, 0},         {" 92-U235 ", 92, 235, 0},
        {"52-Te-127M", 52, 127, 1}, {"26-Fe-", 26, -1, 0},     {"26-Fe-x", 26, -1, 0},
        {"26-Fe-56g", 26, -1, 0},  {"26-Fe5600", 0, -1, 0},    {"92-U", 0, -1, 0},
        {"U-235", 0, -1, 0},       {"1234-H-1", 0, -1, 0},     {"92-Uran-5", 0, -1, 0},
        {"27-Co-58m1", 27, 58, 1}, {"72-Hf-178m2", 72, 178, 2}, {"72-Hf178M2", 72, 178, 2},
        {"26-Fe-56m0", 26, -1, 0}, {"26-Fe-56m10", 26, -1, 0},  {"26-Fe56m2x", 0, -1, 0},
    };
    for (const nuclide_case& c : cases) {
        const label_nuclide nuclide(c.label);
        EXPECT_EQ(nuclide.z, c.z) << c.label;
        EXPECT_EQ(nuclide.mass.value_or(-1), c.mass) << c.label;
        EXPECT_EQ(nuclide.state, c.state) << c.label;
        EXPECT_EQ(nuclide.metastable, c.state > 0) << c.label;
    }
    // The checks of the symbol and the material numbers keep to the shape Z-Sym-.
    EXPECT_EQ(label_element("92-U235").z, 0);
    EXPECT_EQ(label_element("92-U-235").z, 92);
}

using test::endf_line;

const std::string tpid_line = endf_line(" ENDF/B-VIII.1", 1, 0, 0);

// A tape that is its head alone after the lines before (a TPID line unless told), each
// section of it of the MAT sections_mat (0: the head's).
void write_tape(const std::string& path, int mat, const char* za, int liso, int nsub,
                const std::string& before = tpid_line, int sections_mat = 0)
{
    const int rest = sections_mat != 0 ? sections_mat : mat;
    char second[80];
    std::snprintf(second, sizeof second,
                  " 0.000000+0 0.000000+0          0%11d          0          6", liso);
    char third[80];
    std::snprintf(third, sizeof third,
                  " 1.000000+0 2.000000+7          0          0%11d          8", nsub);
    const std::string first =
        std::string(za) + " 1.000000+0          0          0          0          5";
    test::write_file(path, before + endf_line(first, mat, 1, 451) + endf_line(second, mat, 1, 451) +
                               endf_line(third, mat, 1, 451) + endf_line("", rest, 1, 0) +
                               endf_line("", rest, 0, 0) + endf_line("", 0, 0, 0) +
                               endf_line("", -1, 0, 0));
}

material_block block_of(const char* label, int matn, int matg)
{
    material_block block;
    assign_padded(block.matlabel, label);
    block.matn = matn;
    block.matg = matg;
    return block;
}

struct check_case {
    const char* label;
    int matn, matg;
    bool neutron, photo_atomic;  // the tapes given back
    std::vector<int> warnings;   // the numbers, in order
    bool processed = true;       // when both tapes are given back
};

// Tapes: H-1 (125), Am-242 in its ground state (9546) and its metastable state (9547), Co-58
// in its first and second metastable states (2723 with LISO 1, 2724 with LISO 2), two
// files of Fe-56 that differ (2631); photo-atomic H (100), He (200), Am (9500), Fe (2600),
// Co (2700) and O (800). NJOY cannot read these as they stand: H-1 without a TPID line (131), with two
// lines before it (132), with the MAT 133 in its head and 125 on its sections; photo-atomic
// Li without a TPID line (300), beside Li-7 (328).
TEST(CheckBlockTapes, GivesTheTapesAndWarns)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    write_tape(top + "/h1", 125, " 1.001000+3", 0, nsub_incident_neutron);
    write_tape(top + "/am242", 9546, " 9.524200+4", 0, nsub_incident_neutron);
    write_tape(top + "/am242m", 9547, " 9.524200+4", 1, nsub_incident_neutron);
    write_tape(top + "/co58m", 2723, " 2.705800+4", 1, nsub_incident_neutron);
    write_tape(top + "/co58m2", 2724, " 2.705800+4", 2, nsub_incident_neutron);
    write_tape(top + "/co", 2700, " 2.700000+4", 0, nsub_photo_atomic);
    write_tape(top + "/fe56a", 2631, " 2.605600+4", 0, nsub_incident_neutron);
    write_tape(top + "/fe56b", 2631, " 2.605600+4", 0, nsub_incident_neutron,
               endf_line(" JEFF-3.3", 1, 0, 0));
    write_tape(top + "/h", 100, "1000.00000 ", 0, nsub_photo_atomic);
    write_tape(top + "/am", 9500, " 9.500000+4", 0, nsub_photo_atomic);
    write_tape(top + "/fe", 2600, " 2.600000+4", 0, nsub_photo_atomic);
    write_tape(top + "/o", 800, " 8.000000+3", 0, nsub_photo_atomic);
    write_tape(top + "/he", 200, " 2.000000+3", 0, nsub_photo_atomic);
    write_tape(top + "/h1-no-tpid", 131, " 1.001000+3", 0, nsub_incident_neutron, "");
    write_tape(top + "/h1-banner", 132, " 1.001000+3", 0, nsub_incident_neutron,
               "<html>\n\n" + tpid_line);
    write_tape(top + "/h1-edited", 133, " 1.001000+3", 0, nsub_incident_neutron, tpid_line, 125);
    write_tape(top + "/li7", 328, " 3.007000+3", 0, nsub_incident_neutron);
    write_tape(top + "/li", 300, " 3.000000+3", 0, nsub_photo_atomic, "");
    const std::vector<std::string> folders{top};
    const tape_index index = tape_index::of_folders(folders);
    const check_case cases[] = {
        {"1-H-1", 125, 100, true, true, {}},
        {"1-H-2", 125, 100, true, true, {74}},
        {"95-Am242m", 9547, 9500, true, true, {}},
        {"95-Am-242", 9547, 9500, true, true, {74}},
        {"95-Am242m", 9546, 9500, true, true, {74}},
        {"95-Am-242", 9546, 9500, true, true, {}},
        {"27-Co58m2", 2724, 2700, true, true, {}},
        {"27-Co-58m", 2724, 2700, true, true, {74}},  // the first state, not the second
        {"27-Co58m1", 2723, 2700, true, true, {}},
        {"27-Co58m2", 2723, 2700, true, true, {74}},
        {"hydrogen", 125, 100, true, true, {}},      // a label that names no nuclide
        {"26-Fe-56", 2631, 2600, false, true, {73}},  // on two tapes
        {"26-Fe-56", 2625, 2600, false, true, {73}},  // on none
        // The photo-atomic tape is checked against the neutron tape's Z, the label's only
        // without a neutron tape; by the Z of its symbol and numbers once 90 calls its Z wrong.
        {"26-Fe-56", 125, 2600, true, false, {74, 75}},
        {"8-O-16", 825, 800, false, true, {73}},
        {"26-Fe-56", 2631, 800, false, false, {73, 75}},  // the tape of another element
        {"26-Fe-56", 2631, 900, false, false, {73, 75}},  // on none
        {"H1", 125, 200, true, false, {75}},
        {"H1", 125, 100, true, true, {}},
        {"2-He-4", 125, 100, true, true, {74}},
        {"2-H-1", 125, 100, true, true, {}},
        {"2-H-2", 126, 100, false, true, {73}},
        {"2-He-4", 126, 100, false, false, {73, 75}},
        // NJOY cannot read the tape: the block is not processed.
        {"1-H-1", 131, 100, true, true, {110}, false},
        {"1-H-1", 132, 100, true, true, {111}, false},
        {"1-H-1", 133, 100, true, true, {112}, false},
        {"3-Li-7", 328, 300, true, true, {110}, false},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.matn) + " " +
                     std::to_string(c.matg));
        testing::internal::CaptureStderr();
        const block_tapes tapes =
            check_block_tapes(block_of(c.label, c.matn, c.matg), index, 3, 4);
        const std::vector<std::string> lines =
            test::lines_of(testing::internal::GetCapturedStderr());
        EXPECT_EQ(tapes.neutron != nullptr, c.neutron);
        EXPECT_EQ(tapes.photo_atomic != nullptr, c.photo_atomic);
        EXPECT_EQ(tapes.processed(), c.neutron && c.photo_atomic && c.processed);
        EXPECT_EQ(tapes.warnings, c.warnings.size());
        testing::internal::CaptureStderr();
        const block_tapes found = find_block_tapes(block_of(c.label, c.matn, c.matg), index);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(found.neutron, tapes.neutron);
        EXPECT_EQ(found.photo_atomic, tapes.photo_atomic);
        EXPECT_EQ(found.warnings, tapes.warnings);
        ASSERT_EQ(lines.size(), c.warnings.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool photo_atomic = c.warnings[i] == 75 || (c.warnings[i] >= 110 && c.matg == 300);
            const char* record = photo_atomic ? "(record=4, unit= 5)." : "(record=3, unit= 5).";
            EXPECT_TRUE(lines[i].ends_with(record)) << lines[i];
            const char* start = c.warnings[i] == 73   ? "The neutron material "
                                : c.warnings[i] == 74 ? "The label "
                                : c.warnings[i] == 75 ? "The photo-atomic material "
                                : photo_atomic        ? "The photo-atomic tape "
                                                      : "The neutron tape ";
            EXPECT_TRUE(lines[i].starts_with(start)) << lines[i];
        }
    }
    // What the warnings of another element's photo-atomic tape and of unreadable tapes say.
    testing::internal::CaptureStderr();
    static_cast<void>(check_block_tapes(block_of("H1", 125, 200), index, 3, 4));
    static_cast<void>(check_block_tapes(block_of("1-H-1", 131, 100), index, 3, 4));
    static_cast<void>(check_block_tapes(block_of("1-H-1", 132, 100), index, 3, 4));
    static_cast<void>(check_block_tapes(block_of("1-H-1", 133, 100), index, 3, 4));
    EXPECT_EQ(test::lines_of(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{
                  "The photo-atomic material 200 is on the photo-atomic tape " + top +
                      "/he, whose ZA 2000 is not 1000 for Z=1 of the neutron tape " + top +
                      "/h1, so the block is not processed (record=4, unit= 5).",
                  "The neutron tape " + top + "/h1-no-tpid of the material 131 has no TPID line: "
                      "its first line is the MF1/MT451 head, which NJOY reads as the TPID, so the "
                      "block is not processed; put a TPID line above the head (record=3, unit= 5).",
                  "The neutron tape " + top + "/h1-banner of the material 132 has 2 lines before "
                      "its TPID line, and NJOY reads the first line as the TPID, so the block is "
                      "not processed; remove the lines above the TPID line (record=3, unit= 5).",
                  "The neutron tape " + top + "/h1-edited gives the MAT 133 in its MF1/MT451 head "
                      "but 125 on the sections after it, and NJOY finds a material by the MAT of "
                      "all its lines, so the block is not processed; give the head and the "
                      "sections one MAT (record=3, unit= 5).",
              }));
    const block_tapes h1 = check_block_tapes(block_of("1-H-1", 125, 100), index, 3, 4);
    ASSERT_TRUE(h1.processed());
    EXPECT_EQ(h1.neutron->path, top + "/h1");
    EXPECT_EQ(h1.photo_atomic->path, top + "/h");
}

// Why a block is without a tape of a kind, as a run that processes the decks words it: no
// tape holds the material, several do, or the one photo-atomic tape is another element's.
TEST(FindBlockTapes, SaysWhyATapeIsMissing)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    // Two tapes of one MAT differ in their TPID lines, so that neither is a copy.
    struct tape_file {
        const char* name;
        int mat;
        const char* za;
        int nsub;
        const char* tpid;
    };
    const tape_file tapes[] = {
        {"h1", 125, " 1.001000+3", nsub_incident_neutron, " ENDF/B-VIII.1"},
        {"fe56-a", 2631, " 2.605600+4", nsub_incident_neutron, " ENDF/B-VIII.1"},
        {"fe56-b", 2631, " 2.605600+4", nsub_incident_neutron, " JEFF-3.3"},
        {"h", 100, "1000.00000 ", nsub_photo_atomic, " ENDF/B-VIII.1"},
        {"he", 200, " 2.000000+3", nsub_photo_atomic, " ENDF/B-VIII.1"},
        {"fe-a", 2600, " 2.600000+4", nsub_photo_atomic, " ENDF/B-VIII.1"},
        {"fe-b", 2600, " 2.600000+4", nsub_photo_atomic, " JEFF-3.3"},
    };
    for (const tape_file& t : tapes)
        write_tape(top + "/" + t.name, t.mat, t.za, 0, t.nsub, endf_line(t.tpid, 1, 0, 0));
    const std::vector<std::string> folders{top};
    const tape_index index = tape_index::of_folders(folders);
    struct missing_case {
        const char* label;
        int matn, matg;
        missing_tape neutron, photo_atomic;
        bool on_no_tape;
    };
    using enum missing_tape;
    const missing_case cases[] = {
        {"1-H-1", 125, 100, none, none, false},
        {"1-H-1", 126, 100, on_no_tape, none, true},
        {"26-Fe-56", 2631, 2600, on_several, on_several, false},
        {"1-H-1", 125, 200, none, another_element, false},
        {"1-H-1", 125, 900, none, on_no_tape, true},
        {"26-Fe-56", 2625, 100, on_no_tape, another_element, true},  // by the label's Z
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.matn) + " " +
                     std::to_string(c.matg));
        const block_tapes found = find_block_tapes(block_of(c.label, c.matn, c.matg), index);
        EXPECT_EQ(found.neutron_missing, c.neutron);
        EXPECT_EQ(found.photo_atomic_missing, c.photo_atomic);
        EXPECT_EQ(found.neutron == nullptr, c.neutron != none);
        EXPECT_EQ(found.photo_atomic == nullptr, c.photo_atomic != none);
        EXPECT_EQ(found.on_no_tape, c.on_no_tape);
    }
}

// A material on no tape of its kind: 73 and 75 add what the folders pass over that may hold
// it, counted by kind, the first three named; 113 tells of each compressed file what unpacks
// it. A block whose tapes are found gets no word of them.
TEST(CheckBlockTapes, NamesWhatTheFoldersPassOverWhereAMaterialIsOnNoTape)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    write_tape(top + "/h1", 125, " 1.001000+3", 0, nsub_incident_neutron);
    write_tape(top + "/h", 100, "1000.00000 ", 0, nsub_photo_atomic);
    test::write_file(top + "/a.endf.gz", "\x1F\x8B\x08 packed");
    test::write_file(top + "/b.zip", "PK\x03\x04 packed");
    test::write_file(top + "/c.endf.xz", std::string("\xFD" "7zXZ\0 packed", 13));
    ASSERT_EQ(::symlink("/mnt/share/n-026_Fe_056.endf", (top + "/d.endf").c_str()), 0);
    test::write_file(top + "/notes.txt", "not a tape\n");
    const std::vector<std::string> folders{top};
    const tape_index index = tape_index::of_folders(folders);
    testing::internal::CaptureStderr();
    const block_tapes found = check_block_tapes(block_of("1-H-1", 125, 100), index, 3, 4);
    const block_tapes missing = check_block_tapes(block_of("26-Fe-56", 2631, 2600), index, 3, 4);
    EXPECT_EQ(report_compressed_files(index, 3), 3u);
    EXPECT_EQ(report_unreadable_files(index), 0u);
    EXPECT_EQ(test::lines_of(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{
                  "The neutron material 2631 is on no neutron tape (NSUB 10) in the tape "
                  "folders, which also hold 3 compressed files and 1 dangling link that njdeck "
                  "passes over (" + top + "/a.endf.gz, " + top + "/b.zip, " + top +
                      "/c.endf.xz and 1 more), so the block is not processed (record=3, unit= 5).",
                  "The photo-atomic material 2600 is on no photo-atomic tape (NSUB 3) in the tape "
                  "folders, which also hold 3 compressed files and 1 dangling link that njdeck "
                  "passes over (" + top + "/a.endf.gz, " + top + "/b.zip, " + top +
                      "/c.endf.xz and 1 more), so the block is not processed (record=4, unit= 5).",
                  "The file " + top + "/a.endf.gz in the tape folders is gzip data: unpack it "
                  "(gunzip), as njdeck and NJOY read a tape only as text (record=3, unit= 5).",
                  "The file " + top + "/b.zip in the tape folders is a zip archive: unpack it "
                  "(unzip), as njdeck and NJOY read a tape only as text (record=3, unit= 5).",
                  "The file " + top + "/c.endf.xz in the tape folders is xz data: unpack it "
                  "(unxz), as njdeck and NJOY read a tape only as text (record=3, unit= 5).",
              }));
    EXPECT_TRUE(found.processed());
    EXPECT_FALSE(found.on_no_tape);
    EXPECT_TRUE(missing.on_no_tape);
}

}  // namespace
}  // namespace njdeck
