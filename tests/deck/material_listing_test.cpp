// The material list written from the tapes: its blocks for each shape of tape, the materials
// left out and their warnings, the source tags of the heads, the --sigz values, and the
// list read back by a checked run against the same tapes without a warning.
#include "deck/material_listing.h"
#include "deck/run.h"
#include "recio/byte_source.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <tuple>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace njdeck {
namespace {

using test::endf_line;
using test::write_file;

struct head_shape {
    int mat;
    int za;
    int liso = 0;
    int nsub = nsub_incident_neutron;
    int nlib = 0;
    int nver = 8;
    int lrel = 1;
    std::string library = "ENDF/B-VIII.1";  // the third description record's name
};

// One material: its MF1/MT451 head with three description records, a section of MF3, ends.
std::string material_text(const head_shape& m, std::string_view end)
{
    char first[80];
    std::snprintf(first, sizeof first, "%11d 9.991673-1          0          0%11d          1",
                  m.za, m.nlib);
    char second[80];
    std::snprintf(second, sizeof second,
                  " 0.000000+0 0.000000+0          0%11d          0          6", m.liso);
    char third[80];
    std::snprintf(third, sizeof third, " 1.000000+0 2.000000+7%11d          0%11d%11d", m.lrel,
                  m.nsub, m.nver);
    std::string text = endf_line(first, m.mat, 1, 451, end) + endf_line(second, m.mat, 1, 451, end) +
                       endf_line(third, m.mat, 1, 451, end) +
                       endf_line(" 0.000000+0 0.000000+0          0          0          3          1",
                                 m.mat, 1, 451, end) +
                       endf_line(" ZSYMAM", m.mat, 1, 451, end) + endf_line(" REF", m.mat, 1, 451, end) +
                       endf_line("---- " + m.library + "    MATERIAL", m.mat, 1, 451, end) +
                       endf_line("                                 1        451         10          0",
                                 m.mat, 1, 451, end) +
                       endf_line("", m.mat, 1, 0, end) + endf_line("", m.mat, 0, 0, end);
    text += endf_line(" 1.000000-5 2.043634+1          0          0          0          0", m.mat, 3,
                      1, end);
    return text + endf_line("", m.mat, 3, 0, end) + endf_line("", m.mat, 0, 0, end) +
           endf_line("", 0, 0, 0, end);
}

void write_tape(const std::string& path, const std::vector<head_shape>& materials,
                std::string_view end = "\n")
{
    std::string tape = endf_line(" a tape", 1, 0, 0, end);
    for (const head_shape& m : materials)
        tape += material_text(m, end);
    write_file(path, tape + endf_line("", -1, 0, 0, end));
}

tape_index index_of(const std::string& folder)
{
    const std::vector<std::string> folders{folder};
    return tape_index::of_folders(folders);
}

struct written_list {
    std::string list;
    std::vector<std::string> warnings;
};

written_list list_of(const tape_index& index, const list_sigz& sigz = {})
{
    const test::scratch_folder out;
    const std::string path = out.path() + "/list.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    testing::internal::CaptureStderr();
    write_material_list(index, sigz, fd);
    const std::string warnings = testing::internal::GetCapturedStderr();
    ::close(fd);
    return {test::read_file(path), test::lines_of(warnings)};
}

std::string block(std::string_view key, std::string_view label, std::string_view numbers,
                  std::string_view tag, std::string_view mxname)
{
    return std::string(key) + "\n" + std::string(label) + "\n" + std::string(numbers) + "\n" +
           std::string(tag) + "\n1\n1e10\n" + std::string(mxname) + "\n\n";
}

// The shapes of the tape index's tests: two materials in one tape, CR LF, a metastable state,
// a natural element, Z of 100 and LISO 2; the photo-atomic tapes of each Z.
void write_shapes(const std::string& top)
{
    write_tape(top + "/h.endf", {{125, 1001}, {128, 1002}});
    write_tape(top + "/he3.endf", {{225, 2003}}, "\r\n");
    write_tape(top + "/am242m.endf", {{9547, 95242, 1}});
    write_tape(top + "/c.endf", {{600, 6000}});
    write_tape(top + "/fm255.endf", {{9940, 100255}});
    write_tape(top + "/co58m2.endf", {{2724, 27058, 2}});
    for (const auto& [name, mat, za] : {std::tuple{"h", 100, 1000}, {"he", 200, 2000},
                                        {"am", 9500, 95000}, {"c", 600, 6000},
                                        {"fm", 9920, 100000}, {"co", 2700, 27000}})
        write_tape(top + "/photo-" + name + ".endf", {{mat, za, 0, nsub_photo_atomic}});
}

TEST(MaterialList, GivesOneBlockPerNeutronEvaluationInTheOrderOfZa)
{
    const test::scratch_folder folder;
    write_shapes(folder.path());
    const written_list written = list_of(index_of(folder.path()));
    EXPECT_EQ(written.warnings, std::vector<std::string>{});
    EXPECT_EQ(written.list, block("125", "1-H-1", "125 100", "ENDF/B-8.1", "h1") +
                                block("128", "1-H-2", "128 100", "ENDF/B-8.1", "h2") +
                                block("225", "2-He-3", "225 200", "ENDF/B-8.1", "he3") +
                                block("600", "6-C-0", "600 600", "ENDF/B-8.1", "c") +
                                block("2724", "27-Co58m2", "2724 2700", "ENDF/B-8.1", "co58n") +
                                block("9547", "95-Am242m", "9547 9500", "ENDF/B-8.1", "am242m") +
                                block("9940", "100-Fm255", "9940 9920", "ENDF/B-8.1", "fm255") +
                                "EOF\n");
}

// The written list, read back by a checked dry run with the same tapes: not one warning.
TEST(MaterialListDeathTest, ChecksCleanAgainstItsTapes)
{
    const test::scratch_folder folder;
    write_shapes(folder.path());
    const std::string list = list_of(index_of(folder.path())).list;
    run_options options;
    options.check = true;
    options.dry_run = true;
    options.tape_folders = {folder.path()};
    memory_source input(list);
    EXPECT_EXIT(run(input, options), testing::ExitedWithCode(0),
                "^Checked 7 material blocks: 0 decks written, 0 warnings.\n$");
}

// A tape of one material as NJOY cannot read it: with no TPID line, with lines before it, or
// with another MAT on its sections than in its head.
std::string tape_without_tpid(const head_shape& m)
{
    return material_text(m, "\n") + endf_line("", -1, 0, 0, "\n");
}

std::string tape_with_banner(const head_shape& m)
{
    return "<html>\n<body>\n" + endf_line(" a tape", 1, 0, 0, "\n") + tape_without_tpid(m);
}

std::string tape_with_sections_of(const head_shape& m, int sections_mat)
{
    std::string tape = endf_line(" a tape", 1, 0, 0, "\n") + tape_without_tpid(m);
    // Every line's MAT after the head's section: from its SEND line on.
    char head[16];
    std::snprintf(head, sizeof head, "%4d 1  0", m.mat);
    const std::size_t send = tape.find(head);
    char sections[16];
    std::snprintf(sections, sizeof sections, "%4d", sections_mat);
    for (std::size_t at = send; (at = tape.find(head, at)) != std::string::npos;)
        tape.replace(at, 4, sections);
    for (const int mf : {0, 3}) {
        std::snprintf(head, sizeof head, "%4d%2d", m.mat, mf);
        for (std::size_t at = send; (at = tape.find(head, at)) != std::string::npos;)
            tape.replace(at, 4, sections);
    }
    return tape;
}

struct left_out_case {
    const char* what;
    std::vector<std::pair<const char*, std::vector<head_shape>>> tapes;
    std::vector<std::pair<const char*, std::string>> other_tapes;  // as their text gives them
    std::vector<int> keys;                 // the blocks written
    std::vector<std::string> warnings;     // the start of each line
};

TEST(MaterialList, LeavesOutWhatItCannotListWithAWarning)
{
    const head_shape fe56{2631, 26056};
    const head_shape fe{2600, 26000, 0, nsub_photo_atomic};
    const left_out_case cases[] = {
        {"two tapes of one MAT",
         {{"a", {fe56}}, {"b", {{2631, 26056, 0, nsub_incident_neutron, 2, 3, 3}}}, {"p", {fe}}},
         {},
         {},
         {"The neutron tapes {}/a and {}/b hold two evaluations of the material 2631 that differ"}},
        {"one nuclide under two MATs",
         {{"a", {fe56}}, {"b", {{2632, 26056}}}, {"c", {{2625, 26054}}}, {"p", {fe}}},
         {},
         {2625},
         {"The neutron tapes {}/a (MAT 2631) and {}/b (MAT 2632) both hold 26-Fe-56, so"}},
        {"two photo-atomic tapes of its Z, of two libraries",
         {{"a", {fe56}}, {"p", {fe}}, {"q", {{2600, 26000, 0, nsub_photo_atomic, 2, 3, 3}}}},
         {},
         {},
         {"The photo-atomic tapes {}/p and {}/q both hold Z=26, so the material 2631 "
          "(26-Fe-56) is left out"}},
        {"no photo-atomic tape up to Z=99: 100 Z, said once",
         {{"a", {fe56, {2625, 26054}}}, {"b", {{9943, 99253}}}},
         {},
         {2625, 2631, 9943},
         {"No photo-atomic tape of Z=26 (Fe) is in the tape folders, so the list gives the "
          "materials of Fe the photo-atomic material 2600,",
          "No photo-atomic tape of Z=99 (Es) is in the tape folders, so the list gives the "
          "materials of Es the photo-atomic material 9900,"}},
        {"no photo-atomic tape above Z=99",
         {{"a", {{9940, 100255}}}},
         {},
         {},
         {"No photo-atomic tape of Z=100 (Fm) is in the tape folders, and above Z=99 its "
          "material number is not 100 Z, so the material 9940 (100-Fm255) is left out"}},
        {"a ZA of no element",
         {{"n", {{25, 1}}}},
         {},
         {},
         {"The neutron tape {}/n of the material 25 holds ZA 1, whose Z is of no element"}},
        {"a label longer than 9 characters",
         {{"a", {{9941, 100255, 1}}}, {"p", {{9920, 100000, 0, nsub_photo_atomic}}}},
         {},
         {},
         {"The label 100-Fm255m of the material 9941 is longer than the 9 characters of a "
          "label"}},
        {"neutron tapes NJOY cannot read as they stand",
         {{"p", {fe}}},
         {{"a", tape_without_tpid(fe56)},
          {"b", tape_with_banner({2625, 26054})},
          {"c", tape_with_sections_of({2628, 26057}, 2631)}},
         {},
         {"The neutron tape {}/b of the material 2625 has 2 lines before its TPID line, which "
          "NJOY cannot read as it stands, so it is left out of the list; remove the lines",
          "The neutron tape {}/a of the material 2631 has no TPID line: its first line is the "
          "MF1/MT451 head, which NJOY cannot read as it stands, so it is left out of the list; "
          "put a TPID line",
          "The neutron tape {}/c of the material 2628 has the MAT 2631 on the sections after "
          "its MF1/MT451 head, which NJOY cannot read as it stands, so it is left out of the "
          "list; give the head and the sections one MAT."}},
        {"a photo-atomic tape NJOY cannot read as it stands",
         {{"a", {fe56}}, {"h", {{125, 1001}, {100, 1000, 0, nsub_photo_atomic}}}},
         {{"p", tape_without_tpid(fe)}},
         {125},
         {"The photo-atomic tape {}/p of the material 2600 has no TPID line: its first line is "
          "the MF1/MT451 head, which NJOY cannot read as it stands, so the material 2631 "
          "(26-Fe-56) is left out of the list; put a TPID line above the head."}},
    };
    for (const left_out_case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::scratch_folder folder;
        for (const auto& [name, materials] : c.tapes)
            write_tape(folder.path() + "/" + name, materials);
        for (const auto& [name, text] : c.other_tapes)
            write_file(folder.path() + "/" + name, text);
        const written_list written = list_of(index_of(folder.path()));
        std::vector<int> keys;
        const std::vector<std::string> lines = test::lines_of(written.list);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 8)
            keys.push_back(std::stoi(lines[i]));
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(lines.back(), "EOF");
        ASSERT_EQ(written.warnings.size(), c.warnings.size());
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            std::string want = c.warnings[i];
            for (std::size_t at; (at = want.find("{}")) != std::string::npos;)
                want.replace(at, 2, folder.path());
            EXPECT_TRUE(written.warnings[i].starts_with(want)) << written.warnings[i];
        }
    }
}

TEST(MaterialList, SourceTagOfTheHead)
{
    struct tag_case {
        int nlib, nver, lrel;
        const char* library;
        const char* tag;
    };
    const tag_case cases[] = {
        {0, 8, 1, "ENDF/B-VIII.1", "ENDF/B-8.1"},
        {0, 7, 1, "", "ENDF/B-7.1"},
        {2, 3, 3, "JEFF-3.3", "JEFF-3.3"},
        {6, 5, 0, "JENDL-5", "JENDL-5.0"},
        {5, 3, 2, "", "CENDL-3.2"},
        {17, 2023, 1, "TENDL-2021", "TENDL-2021"},  // NVER need not be the year
        {17, 2019, 1, "", "TENDL-2019"},
        {17, 2023, 1, "TENDL-2023-extended", "TENDL-2023"},
        {4, 1, 0, "HE-2007", "HE-2007"},          // ENDF/B-HE-1.0 passes 10 columns
        {38, 1, 0, "", "IAEA/PD-1"},              // ... and there is no name to take
        {4, 1, 0, "", "ENDF/B-HE-"},
        {41, 2, 0, "", "BROND-2.0"},
        {99, 1, 0, "XLIB-1", "NLIB-99"},
    };
    for (const tag_case& c : cases) {
        tape_material tape;
        tape.nlib = c.nlib;
        tape.nver = c.nver;
        tape.lrel = c.lrel;
        tape.library = c.library;
        std::array<char, 10> out{};
        EXPECT_EQ(compose_source_tag(tape, out), c.tag) << c.nlib << " " << c.library;
    }
}

TEST(MaterialList, SigmaZeroValuesOfSigz)
{
    struct sigz_case {
        const char* text;
        std::vector<float> values;  // empty: refused
    };
    const sigz_case cases[] = {
        {"1e10", {1e10F}},
        {"1e10,1e4,100", {1e10F, 1e4F, 100.0F}},
        {" 1.0E+10  1e4 , 10 ", {1e10F, 1e4F, 10.0F}},
        {"2e10,1e10", {2e10F, 1e10F}},
        {"1e10,9e9,8e9,7e9,6e9,5e9,4e9,3e9,2e9,1e9", {1e10F, 9e9F, 8e9F, 7e9F, 6e9F, 5e9F, 4e9F,
                                                       3e9F, 2e9F, 1e9F}},
        {"1e10,9e9,8e9,7e9,6e9,5e9,4e9,3e9,2e9,1e9,1", {}},  // eleven
        {"", {}},
        {",1e10", {}},
        {"1e10,", {}},
        {"1e10,,1e4", {}},
        {"1e4", {}},           // warning 50: the first below 1e10
        {"1e10,1e4,1e4", {}},  // 49: not decreasing
        {"1e10,1.5e4", {}},    // 81: not one digit
        {"1e10,-1", {}},       // 48
        {"1e10,x", {}},
        {"1e10,2*1e4", {}},
    };
    for (const sigz_case& c : cases) {
        const std::optional<list_sigz> sigz = read_list_sigz(c.text);
        ASSERT_EQ(sigz.has_value(), !c.values.empty()) << c.text;
        if (!sigz)
            continue;
        EXPECT_EQ(std::vector<float>(sigz->values.begin(), sigz->values.begin() +
                                                              static_cast<std::ptrdiff_t>(sigz->count)),
                  c.values)
            << c.text;
    }
    const test::scratch_folder folder;
    write_tape(folder.path() + "/h1", {{125, 1001}, {100, 1000, 0, nsub_photo_atomic}});
    EXPECT_EQ(list_of(index_of(folder.path()), *read_list_sigz("1e10,1e4,100")).list,
              "125\n1-H-1\n125 100\nENDF/B-8.1\n3\n1e10 1e4 1e2\nh1\n\nEOF\n");
}

}  // namespace
}  // namespace njdeck
