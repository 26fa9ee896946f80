// The tape index: which files are tapes, what their heads say, and the walk of the folders.
#include "tapes/tape_index.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace njdeck {
namespace {

using test::endf_line;
using test::write_file;

struct material_shape {
    int mat;
    std::string za = " 1.001000+3";  // as the field is written
    std::string liso = "          0";
    int nsub = nsub_incident_neutron;
    int body_lines = 4;  // lines of other sections after the head
    int nfor = 6;
};

// text: the description line's fields; with raw, the whole line, without control fields.
std::string material_lines(const material_shape& m, std::string_view end, std::string_view text,
                           bool raw)
{
    char nsub[16];
    std::snprintf(nsub, sizeof nsub, "%11d", m.nsub);
    char nfor[16];
    std::snprintf(nfor, sizeof nfor, "%11d", m.nfor);
    std::string tape;
    tape += endf_line(m.za + " 9.991673-1          0          0          0          5", m.mat, 1,
                      451, end);
    tape += endf_line(" 0.000000+0 0.000000+0          0" + m.liso + "          0" + nfor, m.mat,
                      1, 451, end);
    tape += endf_line(" 1.000000+0 2.000000+7          0          0" + std::string(nsub) +
                          "          8",
                      m.mat, 1, 451, end);
    tape += endf_line(" 0.000000+0 0.000000+0          0          0          1          3", m.mat,
                      1, 451, end);
    tape += raw ? std::string(text) + std::string(end) : endf_line(text, m.mat, 1, 451, end);
    // The directory (MF, MT, NC, MOD of each section): lines whose fields stand where a head
    // has LISO, NFOR and NSUB.
    for (const int mt : {451, 1, 2, 102}) {
        char directory[80];
        std::snprintf(directory, sizeof directory, "%22s%11d%11d%11d%11d", "", mt == 451 ? 1 : 3,
                      mt, 30, 6);
        tape += endf_line(directory, m.mat, 1, 451, end);
    }
    tape += endf_line("", m.mat, 1, 0, end);
    tape += endf_line("", m.mat, 0, 0, end);
    for (int i = 0; i < m.body_lines; ++i)
        tape += endf_line(" 1.000000-5 2.043634+1          0          0          0          0",
                          m.mat, 3, 1, end);
    tape += endf_line("", m.mat, 3, 0, end);
    tape += endf_line("", m.mat, 0, 0, end);
    tape += endf_line("", 0, 0, 0, end);
    return tape;
}

struct tape_shape {
    std::vector<material_shape> materials;
    bool tpid = true;
    std::string end = "\n";
    std::string text = " H-1 LANL       EVAL-JUL16 G.M.Hale";
    bool raw_text = false;
};

std::string tape_text(const tape_shape& shape)
{
    std::string tape;
    if (shape.tpid)
        tape += endf_line(" $Rev:: 1347     $  $Date:: 2017-09-28#$", 1, 0, 0, shape.end);
    for (const material_shape& m : shape.materials)
        tape += material_lines(m, shape.end, shape.text, shape.raw_text);
    tape += endf_line("", -1, 0, 0, shape.end);
    return tape;
}

tape_index index_of(const std::string& folder)
{
    const std::vector<std::string> folders{folder};
    return tape_index::of_folders(folders);
}

struct head_case {
    const char* what;
    tape_shape tape;
};

// The head's fields, whatever the lines around it.
TEST(TapeIndex, ReadsTheHeadOfEachKindOfTape)
{
    const head_case cases[] = {
        {"with a TPID line", {{{125}}}},
        {"without a TPID line", {{{125}}, false}},
        {"with CR LF", {{{125}}, true, "\r\n"}},
        {"with a byte above 127", {{{125}}, true, "\n", " H-1 LANL  \xE9VAL G.M.Hale"}},
        {"with a description line of 5000 bytes", {{{125}}, true, "\n", std::string(5000, 'x'), true}},
    };
    for (const head_case& c : cases) {
        const test::scratch_folder folder;
        write_file(folder.path() + "/h1.endf", tape_text(c.tape));
        const tape_index index = index_of(folder.path());
        EXPECT_EQ(index.tapes(), 1u) << c.what;
        EXPECT_EQ(index.passed_over(), 0u) << c.what;
        const auto found = index.find(125, nsub_incident_neutron);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0]->za, 1001) << c.what;
        EXPECT_EQ(found[0]->liso, 0) << c.what;
        EXPECT_EQ(found[0]->path, folder.path() + "/h1.endf") << c.what;
        EXPECT_EQ(found[0]->file_bytes, tape_text(c.tape).size()) << c.what;
    }
}

TEST(TapeIndex, ReadsZaLisoAndNsubInTheirForms)
{
    const test::scratch_folder folder;
    write_file(folder.path() + "/am.endf",
               tape_text({{{9547, " 9.524200+4", "          1"}}}));
    write_file(folder.path() + "/photo.endf",
               tape_text({{{100, "1000.00000 ", "           ", nsub_photo_atomic}}}));
    const tape_index index = index_of(folder.path());
    const auto am = index.find(9547, nsub_incident_neutron);
    ASSERT_EQ(am.size(), 1u);
    EXPECT_EQ(am[0]->za, 95242);
    EXPECT_EQ(am[0]->liso, 1);
    const auto photo = index.find(100, nsub_photo_atomic);
    ASSERT_EQ(photo.size(), 1u);
    EXPECT_EQ(photo[0]->za, 1000);
    EXPECT_EQ(photo[0]->liso, 0);
    EXPECT_TRUE(index.find(100, nsub_incident_neutron).empty());
}

// The tape's text with the MAT made another in the three records of the head whose ZA field
// is za.
std::string with_head_mat(std::string tape, int mat, std::string_view za)
{
    std::size_t at = tape.find("\n" + std::string(za)) + 1;
    char field[8];
    std::snprintf(field, sizeof field, "%4d", mat);
    for (std::size_t record = 0; record < 3; ++record) {
        tape.replace(at + 66, 4, field);
        at = tape.find('\n', at) + 1;
    }
    return tape;
}

struct fault_case {
    const char* what;
    std::string text;
    std::vector<tape_fault> faults;  // of each material, in the tape's order
    std::vector<int> numbers;
};

// What keeps NJOY from reading a tape as it stands is noted with each of its materials; a
// tape with its TPID line first, of one material or two, is read as it stands.
TEST(TapeIndex, NotesWhatKeepsNjoyFromReadingATape)
{
    using enum tape_fault;
    const std::string one = tape_text({{{125}}});
    const std::string two = tape_text({{{125, " 1.001000+3", "          0", 10, 5000},
                                        {128, " 1.002000+3", "          0", 10, 3000}}});
    const std::string crlf = tape_text({{{125}}, true, "\r\n"});
    const std::string headless = tape_text({{{125}}, false});
    const fault_case cases[] = {
        {"a TPID line and one material", one, {none}, {0}},
        {"a TPID line and two materials", two, {none, none}, {0, 0}},
        {"no TPID line", headless, {no_tpid}, {0}},
        {"one line before the TPID line", "<html>\n" + one, {lines_before_tpid}, {1}},
        {"three lines before it, with CR LF", "a\r\n\r\nc\r\n" + crlf, {lines_before_tpid}, {3}},
        {"the head's MAT made 126", with_head_mat(one, 126, " 1.001000+3"), {head_mat_not_sections}, {125}},
        {"the second head's MAT made 129", with_head_mat(two, 129, " 1.002000+3"),
         {none, head_mat_not_sections}, {0, 128}},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::scratch_folder folder;
        write_file(folder.path() + "/tape.endf", c.text);
        const tape_index index = index_of(folder.path());
        ASSERT_EQ(index.materials().size(), c.faults.size());
        for (std::size_t i = 0; i < c.faults.size(); ++i) {
            const tape_material& m = index.materials()[i];
            EXPECT_EQ(m.fault, c.faults[i]) << i;
            EXPECT_EQ(m.fault_number, c.numbers[i]) << i;
            EXPECT_EQ(m.njoy_reads_as_it_stands(), c.faults[i] == none) << i;
        }
    }
}

// NLIB and NMOD of the first record, LREL and NVER of the third, and the library's name of
// the third description record, whatever the length of the section before the directory.
TEST(TapeIndex, ReadsTheLibraryOfTheHead)
{
    struct library_case {
        const char* what;
        std::string lines;  // the description records
        int nwd;
        const char* library;
    };
    const library_case cases[] = {
        {"three description records",
         endf_line(" 26-Fe- 56 NRG       EVAL-DEC23 A.J. Koning", 2631, 1, 451, "\n") +
             endf_line(" TENDL-2023           DIST-DEC23 REV1-     ", 2631, 1, 451, "\n") +
             endf_line("----TENDL-2023        Material 2631          REVISION 1", 2631, 1, 451,
                       "\n"),
         3, "TENDL-2023"},
        {"two description records",
         endf_line(" 26-Fe- 56 NRG", 2631, 1, 451, "\n") +
             endf_line("----TENDL-2023", 2631, 1, 451, "\n"),
         2, ""},
        {"a third record of blanks",
         endf_line(" 26-Fe- 56 NRG", 2631, 1, 451, "\n") + endf_line("", 2631, 1, 451, "\n") +
             endf_line("      ", 2631, 1, 451, "\n"),
         3, ""},
    };
    for (const library_case& c : cases) {
        const test::scratch_folder folder;
        char fourth[80];
        std::snprintf(fourth, sizeof fourth, "%22s%11d%11d%11d%11d", "", 0, 0, c.nwd, 4);
        const std::string tape =
            endf_line(" 2.605600+4 5.545400+1          0          0         17          1",
                      2631, 1, 451, "\n") +
            endf_line(" 0.000000+0 0.000000+0          0          0          0          6",
                      2631, 1, 451, "\n") +
            endf_line(" 1.000000+0 2.000000+8          1          0         10       2023",
                      2631, 1, 451, "\n") +
            endf_line(fourth, 2631, 1, 451, "\n") + c.lines +
            endf_line("                                     1        451         12          1",
                      2631, 1, 451, "\n") +
            endf_line("", 2631, 1, 0, "\n") +
            endf_line("", 2631, 0, 0, "\n") + endf_line("", 0, 0, 0, "\n") +
            endf_line("", -1, 0, 0, "\n");
        write_file(folder.path() + "/fe56.tendl", tape);
        const tape_index index = index_of(folder.path());
        ASSERT_EQ(index.materials().size(), 1u) << c.what;
        const tape_material& fe = index.materials()[0];
        EXPECT_EQ(fe.nlib, 17) << c.what;
        EXPECT_EQ(fe.nmod, 1) << c.what;
        EXPECT_EQ(fe.lrel, 1) << c.what;
        EXPECT_EQ(fe.nver, 2023) << c.what;
        EXPECT_EQ(fe.library, c.library) << c.what;
    }
}

// A head of the ENDF/B-VIII.1 release: its metastable cobalt, and a photo-atomic head, whose
// reals are in fixed-point form.
TEST(TapeIndex, ReadsTheLibraryOfRealHeads)
{
    const std::string folder = NJDECK_REAL_EVALUATIONS;
    if (folder.empty())
        GTEST_SKIP() << "no ENDF/B-VIII.1 evaluations beside the project";
    const std::vector<std::string> folders{folder + "/neutrons", folder + "/photoat"};
    const tape_index index = tape_index::of_folders(folders);
    const auto cobalt = index.find(2723, nsub_incident_neutron);
    ASSERT_EQ(cobalt.size(), 1u);
    EXPECT_EQ(cobalt[0]->za, 27058);
    EXPECT_EQ(cobalt[0]->liso, 1);
    EXPECT_EQ(cobalt[0]->nlib, 0);
    EXPECT_EQ(cobalt[0]->nmod, 1);
    EXPECT_EQ(cobalt[0]->lrel, 1);
    EXPECT_EQ(cobalt[0]->nver, 8);
    EXPECT_EQ(cobalt[0]->library, "ENDF/B-VIII.1");
    const auto hydrogen = index.find(100, nsub_photo_atomic);
    ASSERT_EQ(hydrogen.size(), 1u);
    EXPECT_EQ(hydrogen[0]->nmod, 3);
    EXPECT_EQ(hydrogen[0]->lrel, 1);
    EXPECT_EQ(hydrogen[0]->nver, 8);
    EXPECT_EQ(hydrogen[0]->library, "ENDF/B-VIII.1");
}

// The first material's body is longer than the tail that is looked at and than a read, so
// that the second is found only by reading through. A description line too long or too
// short for control fields does not end the section, so that the directory after it is not
// read as a head.
TEST(TapeIndex, IndexesEachMaterialOfATape)
{
    for (const std::string& text : {std::string(), std::string(5000, 'x'), std::string(40, 'x')}) {
        const test::scratch_folder folder;
        write_file(folder.path() + "/two.endf",
                   tape_text({{{125, " 1.001000+3", "          0", 10, 5000},
                               {128, " 1.002000+3", "          0", 10, 3000}},
                              true,
                              "\n",
                              text.empty() ? tape_shape{}.text : text,
                              !text.empty()}));
        const tape_index index = index_of(folder.path());
        EXPECT_EQ(index.tapes(), 1u) << text.size();
        ASSERT_EQ(index.materials().size(), 2u) << text.size();
        EXPECT_EQ(index.find(125, nsub_incident_neutron).at(0)->za, 1001);
        EXPECT_EQ(index.find(128, nsub_incident_neutron).at(0)->za, 1002);
    }
}

TEST(TapeIndex, PassesOverAndCountsFilesThatAreNotEndf6)
{
    const test::scratch_folder folder;
    write_file(folder.path() + "/empty", "");
    write_file(folder.path() + "/notes.txt", "a list of tapes\nnothing more\n");
    write_file(folder.path() + "/binary",
               std::string("\x7f" "ELF\0\0\x01", 7) + std::string(9000, '\xff'));
    material_shape endf5{125};
    endf5.nfor = 5;
    write_file(folder.path() + "/endf5", tape_text({{endf5}}));
    // A head after the first 64 KiB is no tape's head.
    write_file(folder.path() + "/late", std::string(70000, '\n') + tape_text({{{125}}}));
    // A head cut after its second record.
    const std::string whole = tape_text({{{125}}, false});
    write_file(folder.path() + "/cut", whole.substr(0, 2 * 81));
    const tape_index index = index_of(folder.path());
    EXPECT_EQ(index.tapes(), 0u);
    EXPECT_EQ(index.passed_over(), 6u);
    EXPECT_TRUE(index.materials().empty());
}

// A read-through ends at the first piece that is not ENDF-6 text: a sparse file of 1 TiB
// with a real head (its end, all zero bytes, names no material) is one tape indexed from its
// first piece, not read to its end; a material after binary bytes is not looked for.
TEST(TapeIndex, AReadThroughEndsWhereTheTextEnds)
{
    const test::scratch_folder folder;
    const std::string sparse = folder.path() + "/sparse.endf";
    write_file(sparse, tape_text({{{125}}}));
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 40), 0);
    const std::string first = tape_text({{{125, " 1.001000+3", "          0", 10, 5000}}});
    write_file(folder.path() + "/binary-between.endf",
               first.substr(0, first.size() - 81) + std::string("\0\x01\x02", 3) +
                   tape_text({{{128, " 1.002000+3"}}}));
    const tape_index index = index_of(folder.path());
    EXPECT_EQ(index.tapes(), 2u);
    const auto found = index.find(125, nsub_incident_neutron);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1]->path, sparse);
    EXPECT_EQ(found[1]->file_bytes, std::uint64_t{1} << 40);
    EXPECT_TRUE(index.find(128, nsub_incident_neutron).empty());
}

// Files the walk passes over that may hold a tape are noted, in the walk's order: compressed
// data of each kind of the table and a link that leads nowhere. A text file and a FIFO are
// passed over without a note.
TEST(TapeIndex, NotesWhatItPassesOverThatMayHoldATape)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    ASSERT_EQ(::mkdir((top + "/sub").c_str(), 0700), 0);
    const std::pair<const char*, std::string> packed[] = {
        {"a.gz", "\x1F\x8B\x08"},         {"b.bz2", "BZh9"},
        {"c.xz", std::string("\xFD" "7zXZ\0", 6)}, {"d.zst", "\x28\xB5\x2F\xFD"},
        {"e.zip", "PK\x03\x04"},           {"f.7z", "7z\xBC\xAF\x27\x1C"},
    };
    for (const auto& [name, start] : packed)
        write_file(top + "/" + name, start + std::string(100, '\x7F'));
    write_file(top + "/notes.txt", "the tapes of the group\n");
    ASSERT_EQ(::mkfifo((top + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/nonexistent/share/h1.endf", (top + "/sub/h1.endf").c_str()), 0);
    const tape_index index = index_of(top);
    EXPECT_EQ(index.tapes(), 0u);
    EXPECT_EQ(index.passed_over(), 9u);
    const std::span<const passed_file> files = index.passed_files();
    ASSERT_EQ(files.size(), 7u);
    const char* kinds[] = {"gzip data", "bzip2 data", "xz data", "zstd data", "a zip archive",
                           "a 7z archive"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(files[i].path, top + "/" + packed[i].first);
        EXPECT_EQ(files[i].reason, passed_file::why::compressed) << i;
        ASSERT_NE(files[i].format, nullptr) << i;
        EXPECT_EQ(files[i].format->kind, kinds[i]);
    }
    EXPECT_EQ(files[6].path, top + "/sub/h1.endf");
    EXPECT_EQ(files[6].reason, passed_file::why::dangling_link);
}

// A file whose bytes are those of a tape indexed before it is that tape once more, counted
// and not indexed; the first in the walk's order (the folders' order, then the names') is
// the one found. A copy that differs by one byte, or in its size, is a tape of its own.
TEST(TapeIndex, CountsAByteIdenticalCopyOnce)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    ASSERT_EQ(::mkdir((top + "/a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((top + "/b").c_str(), 0700), 0);
    const std::string tape = tape_text({{{125}}});
    std::string one_byte_off = tape;
    one_byte_off[one_byte_off.find("Hale")] = 'h';
    write_file(top + "/a/h1.endf", tape);
    write_file(top + "/a/h1.endf.bak", tape);
    write_file(top + "/a/h1.endf.old", one_byte_off);
    write_file(top + "/a/h1.endf.long", tape + "\n");
    write_file(top + "/b/h1.endf", tape);
    const std::vector<std::string> folders{top + "/b", top + "/a"};
    const tape_index index = tape_index::of_folders(folders);
    EXPECT_EQ(index.copies(), 2u);
    EXPECT_EQ(index.tapes(), 3u);
    EXPECT_EQ(index.passed_over(), 0u);
    const auto found = index.find(125, nsub_incident_neutron);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->path, top + "/b/h1.endf");
    EXPECT_EQ(found[1]->path, top + "/a/h1.endf.long");
    EXPECT_EQ(found[2]->path, top + "/a/h1.endf.old");
}

// A file or folder below a folder given that cannot be read is passed over and noted, and
// the walk goes on; a private tape of the user who indexes is read. As root, whom permission
// bits do not bind, the walk runs as uid 65534.
TEST(TapeIndexDeathTest, PassesOverWhatCannotBeRead)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    ASSERT_EQ(::mkdir((top + "/private").c_str(), 0700), 0);
    write_file(top + "/private/h2.endf", tape_text({{{128}}}));
    write_file(top + "/colleague.endf", tape_text({{{126}}}));
    write_file(top + "/mine.endf", tape_text({{{125}}}));
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((top + "/private").c_str(), 0), 0);
    ASSERT_EQ(::chmod((top + "/colleague.endf").c_str(), 0), 0);
    ASSERT_EQ(::chmod((top + "/mine.endf").c_str(), 0600), 0);
    const auto walk = [&] {
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::chown((top + "/mine.endf").c_str(), nobody, nobody) != 0 ||
                                 ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
                                 ::setuid(nobody) != 0))
            std::_Exit(2);
        const tape_index index = index_of(top);
        const std::span<const passed_file> files = index.passed_files();
        const bool as_meant = index.tapes() == 1 && index.find(125, nsub_incident_neutron).size() == 1 &&
                              files.size() == 2 && files[0].path == top + "/colleague.endf" &&
                              files[1].path == top + "/private" &&
                              files[0].reason == passed_file::why::unreadable &&
                              files[1].reason == passed_file::why::unreadable;
        std::_Exit(as_meant ? 0 : 1);
    };
    EXPECT_EXIT(walk(), testing::ExitedWithCode(0), "");
    ASSERT_EQ(::chmod((top + "/private").c_str(), 0700), 0);
}

// Every folder below is walked; a link to a folder is followed once, a file reached by two
// names is one tape, and two files of one MAT are both found.
TEST(TapeIndex, WalksTheFoldersOnceEach)
{
    const test::scratch_folder folder;
    const std::string& top = folder.path();
    ASSERT_EQ(::mkdir((top + "/neutrons").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((top + "/neutrons/old").c_str(), 0700), 0);
    write_file(top + "/neutrons/h1.endf", tape_text({{{125}}}));
    write_file(top + "/neutrons/old/h1-old.endf", tape_text({{{125}}}));
    write_file(top + "/.hidden.endf", tape_text({{{225}}}));
    ASSERT_EQ(::symlink("../../neutrons", (top + "/neutrons/old/loop").c_str()), 0);
    ASSERT_EQ(::symlink("neutrons/h1.endf", (top + "/h1-link.endf").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (top + "/dangling").c_str()), 0);
    const std::vector<std::string> folders{top, top + "/neutrons"};
    const tape_index index = tape_index::of_folders(folders);
    EXPECT_EQ(index.tapes(), 2u);
    EXPECT_EQ(index.passed_over(), 1u);
    const auto found = index.find(125, nsub_incident_neutron);
    ASSERT_EQ(found.size(), 2u);
    // The link sorts first and stands for the file it leads to.
    EXPECT_EQ(found[0]->path, top + "/h1-link.endf");
    EXPECT_EQ(found[1]->path, top + "/neutrons/old/h1-old.endf");
    EXPECT_TRUE(index.find(225, nsub_incident_neutron).empty());
}

TEST(TapeIndex, TakesARelativeFolderFromTheCurrentFolder)
{
    const test::temp_dir here;
    ASSERT_EQ(::mkdir("tapes", 0700), 0);
    write_file("tapes/h1.endf", tape_text({{{125}}}));
    const tape_index index = index_of("./tapes/");
    ASSERT_EQ(index.materials().size(), 1u);
    EXPECT_EQ(index.materials()[0].path, here.path() + "/tapes/h1.endf");
}

// The message line, a location line of any line number and the line that names the folder.
std::string failure_lines(std::string_view message, const std::string& context)
{
    std::string first = test::exact_lines({message});
    first.pop_back();
    return first + " Error occurs at or near line [0-9]+ of njdeck\r?\n" +
           test::exact_lines({context}).substr(1);
}

struct failure_case {
    const char* what;
    const char* folder;
    const char* message;
};

TEST(TapeIndexDeathTest, AFolderThatCannotBeReadEndsTheRun)
{
    const test::temp_dir here;
    write_file("plain", "not a folder\n");
    const failure_case cases[] = {
        {"missing", "missing",
         "An I/O error was detected (system call=open, errno=2, system message=\"no such file "
         "or directory\", unit=20)."},
        {"a file", "plain",
         "An I/O error was detected (system call=open, errno=20, system message=\"not a "
         "directory\", unit=20)."},
    };
    // The run's end lines give the index's line after the location line, from the failure
    // the index was given.
    struct tape_end_lines final : end_lines {
        tape_failure failure;
        std::size_t failure_context(diag number, int unit, char* out,
                                    std::size_t out_size) const override
        {
            return failure.compose_line(number, unit, out, out_size);
        }
        std::size_t closing_line(char*, std::size_t) const override { return 0; }
    };
    static tape_end_lines lines;
    set_end_lines(lines);
    for (const failure_case& c : cases) {
        const std::string context = " The tape folder is " + here.path() + "/" + c.folder + ".";
        const std::vector<std::string> folders{c.folder};
        EXPECT_EXIT(tape_index::of_folders(folders, lines.failure), testing::ExitedWithCode(12),
                    failure_lines(c.message, context))
            << c.what;
    }
}

// The two hydrogen tapes of NJOY2016's archive.
TEST(TapeIndex, IndexesTheRealHydrogenTapes)
{
    const std::string folder = NJDECK_REAL_TAPES;
    if (folder.empty())
        GTEST_SKIP() << "no NJOY2016 archive beside the project";
    const tape_index index = index_of(folder);
    EXPECT_EQ(index.tapes(), 2u);
    EXPECT_EQ(index.passed_over(), 0u);
    const auto neutron = index.find(125, nsub_incident_neutron);
    ASSERT_EQ(neutron.size(), 1u);
    EXPECT_EQ(neutron[0]->za, 1001);
    EXPECT_EQ(neutron[0]->liso, 0);
    EXPECT_EQ(neutron[0]->path, folder + "/n-001_H_001-ENDF8.0-Beta6.endf");
    const auto photo = index.find(100, nsub_photo_atomic);
    ASSERT_EQ(photo.size(), 1u);
    EXPECT_EQ(photo[0]->za, 1000);
    EXPECT_EQ(photo[0]->liso, 0);
    EXPECT_EQ(index.materials().size(), 2u);
}

}  // namespace
}  // namespace njdeck
