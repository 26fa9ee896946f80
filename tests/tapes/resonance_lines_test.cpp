// The MF 2 line count of a tape's directory, on heads made here (the directory's place after
// the description, CR LF, a TPID line or none, a directory cut short) and on real evaluations.
#include "tapes/resonance_lines.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace njdeck {
namespace {

std::string record(const std::string& fields, int mat, int mf, int mt)
{
    char line[96];
    std::snprintf(line, sizeof line, "%-66.66s%4d%2d%3d%5d\n", fields.c_str(), mat, mf, mt, 1);
    return line;
}

// An integer in an 11-column field.
std::string field(long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%11ld", value);
    return text;
}

// A head of NWD description lines and a directory of the (MF, NC) given, then a section of
// MF 2 that is not counted (only the directory is read).
std::string tape(int nwd, const std::vector<std::pair<int, int>>& directory)
{
    std::string text = record(" tape of the test", 1, 0, 0);
    text += record(" 1.001000+3 9.991673-1          0          0          0          5", 125, 1, 451);
    text += record(" 0.000000+0 0.000000+0          0          0          0          6", 125, 1, 451);
    text += record(" 1.000000+0 2.000000+7          0          0         10          8", 125, 1, 451);
    text += record(" 0.000000+0 0.000000+0" + field(0) + field(0) + field(nwd) +
                       field(static_cast<long>(directory.size())),
                   125, 1, 451);
    for (int i = 0; i < nwd; ++i)
        text += record(" description " + std::to_string(i), 125, 1, 451);
    for (const auto& [mf, nc] : directory)
        text += record(std::string(22, ' ') + field(mf) + field(151) + field(nc) + field(0), 125,
                       1, 451);
    text += record("", 125, 1, 0);
    text += record(" 1.001000+3 9.991673-1          0          0          1          0", 125, 2, 151);
    return text;
}

std::optional<std::uint64_t> lines_of(const std::string& text)
{
    const test::scratch_folder folder;
    const std::string path = folder.path() + "/tape.endf";
    test::write_file(path, text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(4096);
    const std::optional<std::uint64_t> lines = resonance_lines(fd, buffer);
    ::close(fd);
    return lines;
}

std::string with_cr_lf(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(ResonanceLines, TheMf2EntriesOfTheDirectoryAfterItsDescription)
{
    const std::vector<std::pair<int, int>> directory = {{1, 60}, {2, 417}, {3, 900}, {2, 5}};
    EXPECT_EQ(lines_of(tape(3, directory)), 422U);
    // A description of 200 lines puts the directory past the first pieces of the buffer.
    EXPECT_EQ(lines_of(tape(200, directory)), 422U);
    EXPECT_EQ(lines_of(with_cr_lf(tape(200, directory))), 422U);
    // No TPID line: the head is the first line.
    const std::string whole = tape(3, directory);
    EXPECT_EQ(lines_of(whole.substr(whole.find('\n') + 1)), 422U);
    EXPECT_EQ(lines_of(tape(3, {{1, 60}, {3, 900}})), 0U);
}

TEST(ResonanceLines, NoneWhereTheDirectoryCannotBeRead)
{
    EXPECT_EQ(lines_of(tape(3, {})), std::nullopt);  // NXC 0
    const std::string full = tape(3, {{1, 60}, {2, 417}});
    // The file ends inside the directory, before its entry of 417 lines.
    EXPECT_EQ(lines_of(full.substr(0, full.rfind('\n', full.find(field(417))) + 1)), std::nullopt);
    EXPECT_EQ(lines_of("not a tape at all\n"), std::nullopt);
    EXPECT_EQ(lines_of(std::string(10000, 'x')), std::nullopt);  // a line longer than the buffer
}

TEST(ResonanceLines, RealEvaluationsAsTheirDirectoriesList)
{
    const std::string folder = NJDECK_REAL_EVALUATIONS;
    if (folder.empty())
        GTEST_SKIP() << "no ENDF/B-VIII.1 evaluations beside the project";
    // Counted by hand from the MF 2 entries of each file's MF1/MT451 directory.
    const struct {
        const char* file;
        std::uint64_t lines;
    } rows[] = {{"n-051_Sb_124.endf", 499}, {"n-045_Rh_105.endf", 540}, {"n-001_H_003.endf", 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const int fd = ::open((folder + "/neutrons/" + row.file).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::vector<char> buffer(std::size_t{64} << 10);
        EXPECT_EQ(resonance_lines(fd, buffer), row.lines);
        ::close(fd);
    }
}

}  // namespace
}  // namespace njdeck
