// The deck writer: number texts, sigma-zero fields, and deck files written in a fresh
// temporary folder, with the failures that end the run checked in death tests.
#include "report/call_site.h"
#include "recio/deck_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace njdeck {
namespace {

using test::blanks;
using test::read_file;

TEST(IntToText, RightJustifiedInFourColumnsThenABlank)
{
    struct row { std::int32_t value; std::string want; };
    const row rows[] = {
        {425, blanks("_425_")},
        {9228, blanks("9228_")},
        {9999, blanks("9999_")},          // widest positive that fits
        {10000, blanks("****_")},         // one too wide
        {0, blanks("___0_")},
        {1, blanks("___1_")},
        {-1, blanks("__-1_")},
        {-7, blanks("__-7_")},
        {-99, blanks("_-99_")},
        {-999, blanks("-999_")},          // widest negative that fits
        {-1000, blanks("****_")},         // one too wide
        {2147483647, blanks("****_")},
        {-2147483647 - 1, blanks("****_")},  // the most negative integer
    };
    for (const row& r : rows) {
        SCOPED_TRACE("value " + std::to_string(r.value));
        EXPECT_EQ(int_to_text(r.value).view(), r.want);
    }
}

std::string sigz_field(float value)
{
    std::array<char, sigz_field_chars> out;
    out.fill('#');
    format_sigz_field(value, out);
    return {out.data(), out.size()};
}

TEST(FormatSigzField, OneSignificantDigit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row { float value; std::string want; };
    const row rows[] = {
        {1.0e10f, "1.E+10"},
        {1.0e5f, "1.E+05"},
        {300.0f, "3.E+02"},
        {10.0f, "1.E+01"},
        {1.0f, "1.E+00"},
        {0.5f, "5.E-01"},
        {9.6f, "1.E+01"},                 // rounds up to ten: one more in the exponent
        {0.96f, "1.E+00"},
        {1.0e-5f, "1.E-05"},              // the float lies a little below 1e-5
        {2.0e38f, "2.E+38"},
        {0x1.fffffep+127f, "3.E+38"},     // largest float
        {9.6e37f, "1.E+38"},
        {0x1p-126f, "1.E-38"},            // smallest normal
        {0x1.fffffcp-127f, "1.E-38"},     // largest subnormal
        {0x1p-148f, "3.E-45"},            // subnormal, 2.8e-45
        {0x1p-149f, "1.E-45"},            // smallest subnormal
        {0.0f, "0.E+00"},
        {-0.0f, "0.E+00"},                // zero of either sign
        {-1.0f, "******"},
        {-0x1p-149f, "******"},
        {-0x1.fffffep+127f, "******"},
        {inf, blanks("Inf___")},
        {-inf, blanks("-Inf__")},
        {nan, blanks("NaN___")},
        {-nan, blanks("-NaN__")},
    };
    for (const row& r : rows) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "value %a", static_cast<double>(r.value));
        SCOPED_TRACE(trace);
        EXPECT_EQ(sigz_field(r.value), r.want);
    }
}

// Floats that are exactly halfway round to the even digit. Mutation caught: the fast digit
// taken for a value within a hair of one half (no exact rounding near ties).
TEST(FormatSigzField, ExactTiesRoundToTheEvenDigit)
{
    struct row { float value; std::string want; };
    const row rows[] = {
        {2.5f, "2.E+00"},   {3.5f, "4.E+00"},   {25.0f, "2.E+01"}, {35000.0f, "4.E+04"},
        {9500.0f, "1.E+04"}, {0.25f, "2.E-01"}, {0.75f, "8.E-01"}, {850.0f, "8.E+02"},
    };
    for (const row& r : rows)
        EXPECT_EQ(sigz_field(r.value), r.want) << r.value;
}

// One float in every 65,521 bit patterns, both signs, against the exact conversion; the whole
// 2^32 run is bench/sigz_exhaustive. Mutations caught: a wrong power of ten, the exponent not
// corrected (the formatter's assertion of one digit before the point fails), a digit of ten
// left in the field.
TEST(FormatSigzField, ASpreadOfAllFloatsMatchesTheExactConversion)
{
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        std::array<char, sigz_field_chars> exact{};
        format_sigz_field_exactly(value, exact);
        ASSERT_EQ(sigz_field(value), std::string(exact.data(), exact.size())) << std::hexfloat << value;
    }
}

TEST(FormatSigzField, ValuesNextToHalfwayPointsRoundToTheNearest)
{
    struct row { float value; std::string want; };
    const row rows[] = {
        {0x1.2ffffep+3f, "9.E+00"},        // 9.499999
        {0x1.300002p+3f, "1.E+01"},        // 9.500001
        {0x1.e66666p-1f, "9.E-01"},        // the float nearest 0.95 is 0.94999999
        {0x1.e66668p-1f, "1.E+00"},        // 0.95000005
        {0x1.f75104p-17f, "1.E-05"},       // 1.49999996e-5
        {0x1.f75106p-17f, "2.E-05"},       // 1.50000005e-5
        {0x1.a36e2ep-16f, "2.E-05"},       // 2.49999994e-5
        {0x1.a36e30p-16f, "3.E-05"},       // 2.50000012e-5
        {0x1.4f46b0p+35f, "4.E+10"},       // 44999999488
        {0x1.4f46b2p+35f, "5.E+10"},       // 45000003584
        {0x1.be3686p-98f, "5.E-30"},       // 5.49999964e-30
        {0x1.be3688p-98f, "6.E-30"},       // 5.50000002e-30
        {0x1.1de156p+126f, "9.E+37"},      // 9.49999975e37
        {0x1.1de158p+126f, "1.E+38"},      // 9.50000076e37
        {0x1.e7d400p-132f, "3.E-40"},      // subnormal 3.49999515e-40
        {0x1.e7d480p-132f, "4.E-40"},      // subnormal 3.50000916e-40
        {0x1.723a28p-127f, "8.E-39"},      // subnormal 8.49999903e-39
        {0x1.723a2cp-127f, "9.E-39"},      // subnormal 8.50000043e-39
        {0x1.19e47ep+69f, "6.E+20"},       // 6.4999996e20
        {0x1.19e480p+69f, "7.E+20"},       // 6.5000003e20
        {0x1.1p-145f, "2.E-44"},           // subnormal 2.38e-44
        {0x1.2p-145f, "3.E-44"},           // subnormal 2.52e-44
    };
    for (const row& r : rows) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "value %a", static_cast<double>(r.value));
        SCOPED_TRACE(trace);
        EXPECT_EQ(sigz_field(r.value), r.want);
    }
}

// A line, or the sigma-zero lines of the values, composed in the writer's room as deck
// production composes its parts.
void deck_line(deck_writer& writer, std::string_view text, call_site at = call_site::here())
{
    const std::span<char> room = writer.room(text.size() + deck_line_end.size(), at);
    auto end = std::copy(text.begin(), text.end(), room.begin());
    end = std::copy(deck_line_end.begin(), deck_line_end.end(), end);
    writer.commit(static_cast<std::size_t>(end - room.begin()));
}

void deck_sigz_lines(deck_writer& writer, std::span<const float> values,
                     call_site at = call_site::here())
{
    writer.commit(put_sigz_lines(values, writer.room(sigz_lines_bytes(values.size()), at)));
}

std::string crlf_lines(std::initializer_list<std::string> lines)
{
    std::string content;
    for (const std::string& line : lines)
        content += line + "\r\n";
    return content;
}

class DeckWriter : public ::testing::Test {
protected:
    test::temp_dir folder;
    deck_writer writer;
};

TEST_F(DeckWriter, ANewFileIsCreatedAtOpen)
{
    writer.open(blanks("new.nji___"));
    EXPECT_TRUE(test::file_exists("new.nji"));
    EXPECT_EQ(read_file("new.nji"), "");
    writer.close();
    EXPECT_EQ(test::list_folder(), "new.nji\n");
    EXPECT_EQ(read_file("new.nji"), "");
}

TEST_F(DeckWriter, OpenAndCloseWithoutALineLeaveAnOldFileAsItWas)
{
    test::write_file("425.nji", "old deck\n");
    writer.open(blanks("425.nji___"));
    writer.close();
    EXPECT_EQ(read_file("425.nji"), "old deck\n");
}

TEST_F(DeckWriter, LinesAreStoredAsGivenWithCrLf)
{
    writer.open("a.nji");
    deck_line(writer, "moder / Extract");
    deck_line(writer, "");
    deck_line(writer, "ends in blanks  ");
    deck_line(writer, std::string("tab\tand\0zero", 12));
    deck_line(writer, "stop");
    writer.close();
    EXPECT_EQ(read_file("a.nji"),
              crlf_lines({"moder / Extract", "", "ends in blanks  ",
                          std::string("tab\tand\0zero", 12), "stop"}));
}

TEST_F(DeckWriter, ALongerOldFileIsCutToTheNewDeck)
{
    test::write_file("a.nji", std::string(20000, 'z'));
    writer.open("a.nji");
    deck_line(writer, "new");
    writer.close();
    EXPECT_EQ(read_file("a.nji"), "new\r\n");
}

TEST_F(DeckWriter, AShorterOldFileIsOverwrittenAndGrows)
{
    test::write_file("a.nji", "ab");
    writer.open("a.nji");
    deck_line(writer, "first line");
    deck_line(writer, "second line");
    writer.close();
    EXPECT_EQ(read_file("a.nji"), crlf_lines({"first line", "second line"}));
}

TEST_F(DeckWriter, TheSecondDeckOfTheSameNameReplacesTheFirst)
{
    writer.open("a.nji");
    for (int i = 0; i < 200; ++i)
        deck_line(writer, "a line of the first deck, long enough to pass one output block");
    writer.close();
    writer.open("a.nji");
    deck_line(writer, "second");
    writer.close();
    EXPECT_EQ(read_file("a.nji"), "second\r\n");
}

// A part as long as the output block holds (8190 characters and CR LF), and parts that do
// not fit after what the block holds: each goes whole into the file, in order.
TEST_F(DeckWriter, PartsThatDoNotFitAfterTheBlockFollowItWhole)
{
    const std::vector<std::size_t> lengths = {8190, 1, 8189, 8190, 4000, 0, 8190, 3};
    std::string want;
    writer.open("a.nji");
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string line(lengths[i], static_cast<char>('a' + i));
        deck_line(writer, line);
        want += line + "\r\n";
    }
    writer.close();
    EXPECT_EQ(read_file("a.nji"), want);
}

// A part composed in the room that the writer gives follows the lines before it; where the
// room would not fit after them, the output block is written out first (a new file takes
// the bytes as they come).
TEST_F(DeckWriter, APartComposedInTheRoomFollowsTheLinesBeforeIt)
{
    struct row { std::string name; std::size_t before; std::size_t room; bool written_out; };
    const row rows[] = {{"a.nji", 10, 200, false}, {"b.nji", output_block_bytes - 192, 500, true}};
    const std::string part = "composed\r\n";
    for (const row& r : rows) {
        SCOPED_TRACE("a line of " + std::to_string(r.before) + ", room for " + std::to_string(r.room));
        const std::string line(r.before, 'a');
        writer.open(r.name);
        deck_line(writer, line);
        const std::span<char> room = writer.room(r.room);
        ASSERT_EQ(room.size(), r.room);
        EXPECT_EQ(read_file(r.name).size(), r.written_out ? line.size() + 2 : 0);
        std::copy(part.begin(), part.end(), room.begin());
        writer.commit(part.size());
        deck_line(writer, "after");
        writer.close();
        EXPECT_EQ(read_file(r.name), line + "\r\n" + part + "after\r\n");
    }
}

TEST_F(DeckWriter, TheNameEndsAtItsLastNonBlank)
{
    writer.open(blanks("4_25.nji__"));
    deck_line(writer, "x");
    writer.close();
    EXPECT_EQ(test::list_folder(), "4 25.nji\n");
    EXPECT_EQ(read_file("4 25.nji"), "x\r\n");
}

TEST_F(DeckWriter, LeadingBlanksStayInTheName)
{
    writer.open(blanks("_a.nji____"));
    writer.close();
    EXPECT_EQ(test::list_folder(), " a.nji\n");
}

TEST_F(DeckWriter, ANameMayNameAFolder)
{
    ASSERT_EQ(mkdir("sub", 0755), 0);
    writer.open("sub/b.nji");
    deck_line(writer, "x");
    writer.close();
    EXPECT_EQ(read_file("sub/b.nji"), "x\r\n");
}

TEST_F(DeckWriter, ADirectoryWithoutLinesIsLeftAlone)
{
    ASSERT_EQ(mkdir("d.nji", 0755), 0);
    writer.open("d.nji");
    writer.close();
    EXPECT_EQ(test::list_folder(), "d.nji\n");
}

TEST_F(DeckWriter, SigmaZeroLinesHoldTenFieldsEach)
{
    const std::vector<float> five = {1.0e10f, 1.0e5f, 300.0f, 10.0f, 1.0f};
    const std::vector<float> eleven = {1.0e10f, 1.0e9f, 1.0e8f, 1.0e7f, 1.0e6f, 1.0e5f,
                                       1.0e4f,  1.0e3f, 1.0e2f, 1.0e1f, 1.0e-5f};
    writer.open("s.nji");
    deck_sigz_lines(writer, {});
    deck_sigz_lines(writer, five);
    deck_sigz_lines(writer, std::span<const float>(eleven.data(), 10));
    deck_sigz_lines(writer, eleven);
    deck_sigz_lines(writer, std::vector<float>{-1.0f, 0.0f});
    writer.close();
    const std::string ten =
        "1.E+10 1.E+09 1.E+08 1.E+07 1.E+06 1.E+05 1.E+04 1.E+03 1.E+02 1.E+01";
    EXPECT_EQ(ten.size(), 69u);
    EXPECT_EQ(read_file("s.nji"),
              crlf_lines({"", "1.E+10 1.E+05 3.E+02 1.E+01 1.E+00", ten, ten, "1.E-05",
                          "****** 0.E+00"}));
}

TEST_F(DeckWriter, SigmaZeroListOfTwentyOneValuesTakesThreeLines)
{
    const std::vector<float> values(21, 300.0f);
    writer.open("s.nji");
    deck_sigz_lines(writer, values);
    writer.close();
    std::string full = "3.E+02";
    for (int i = 1; i < 10; ++i)
        full += " 3.E+02";
    EXPECT_EQ(read_file("s.nji"), crlf_lines({full, full, "3.E+02"}));
}

TEST_F(DeckWriter, NonFiniteFieldsArePaddedInsideTheLine)
{
    const float inf = std::numeric_limits<float>::infinity();
    writer.open("s.nji");
    deck_sigz_lines(writer, std::vector<float>{inf, 1.0f, -inf});
    writer.close();
    EXPECT_EQ(read_file("s.nji"), crlf_lines({"Inf    1.E+00 -Inf  "}));
}

// Each failure writes its message line and the location of the deck operation, and ends
// the process. The children work in the parent's temporary folder, so the parent can see
// that nothing was left behind.
class DeckWriterDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    test::temp_dir folder;
    deck_writer writer;
};

// Under the guard of a run that hands its decks to NJOY: a FIFO or device at the name is not
// opened (the run would wait for a reader, or write the deck to whoever reads), another user's
// file is not replaced under its owner; each is left as it was and the deck refused, and the
// decks that are written carry the SHA-256 of their bytes, a deck left alone too.
TEST_F(DeckWriter, GuardedRefusesAFifoAndADeviceAndLeavesThemAlone)
{
    writer.guard_for_njoy();
    ASSERT_EQ(0, ::mkfifo("fifo.nji", 0666));
    ASSERT_EQ(0, ::symlink("/dev/null", "null.nji"));
    for (const char* name : {"fifo.nji", "null.nji"}) {
        SCOPED_TRACE(name);
        writer.open(name);
        EXPECT_EQ(writer.refusal(), "is a FIFO, a device or a socket, not a regular file");
    }
    struct stat st {};
    ASSERT_EQ(0, ::lstat("fifo.nji", &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    writer.open("a.nji");
    EXPECT_EQ(writer.refusal(), "");
    deck_line(writer, "a deck");
    writer.close();
    EXPECT_EQ(read_file("a.nji"), "a deck\r\n");
}

TEST_F(DeckWriter, GuardedRefusesAnotherUsersFileAndKeepsItsBytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    writer.guard_for_njoy();
    test::write_file("theirs.nji", "their deck\n");
    ASSERT_EQ(0, ::chown("theirs.nji", 65534, 65534));
    ASSERT_EQ(0, ::chmod("theirs.nji", 0666));
    writer.open("theirs.nji");
    EXPECT_EQ(writer.refusal(), "belongs to another user");
    EXPECT_EQ(read_file("theirs.nji"), "their deck\n");
    struct stat st {};
    ASSERT_EQ(0, ::stat("theirs.nji", &st));
    EXPECT_EQ(65534U, st.st_uid);
}

TEST_F(DeckWriter, GuardedDecksCarryTheDigestOfTheirBytes)
{
    writer.guard_for_njoy();
    // A deck written, the same deck left alone by a second writing, and a deck of two output
    // blocks: 8190 x's and a line end fill the first.
    const std::string long_deck = std::string(8190, 'x') + "\r\ny\r\n";
    struct row {
        std::string bytes;
        bool twice;  // written again over the same bytes, which the writer leaves alone
    };
    const row rows[] = {{"abc\r\n", false}, {"abc\r\n", true}, {long_deck, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes.size());
        for (int pass = 0; pass < (r.twice ? 2 : 1); ++pass) {
            writer.open("d.nji");
            std::string_view rest = r.bytes;
            while (!rest.empty()) {
                const std::size_t line = rest.find('\n') + 1;
                deck_line(writer, rest.substr(0, line - 2));
                rest.remove_prefix(line);
            }
            writer.close();
        }
        sha256 expected;
        expected.add(r.bytes.data(), r.bytes.size());
        EXPECT_EQ(writer.digest(), expected.finish());
        EXPECT_EQ(read_file("d.nji"), r.bytes);
    }
}

TEST_F(DeckWriterDeathTest, RefusedNamesRaise102)
{
    const std::string refused = test::exact_lines(
        {"The value of the FILE specifier in an OPEN statement is invalid (unit= 1).",
         " Error occurs at or near line 21 of njdeck"});
    for (const char* name : {"a /b", "ab/", "a//b", "/", "ab\\", "a\\/b", "a \\b", " /b",
                             "x/y/", "a\\\\/"}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        EXPECT_EXIT(writer.open(name, call_site{21}), ::testing::ExitedWithCode(8), refused);
    }
    EXPECT_EQ(test::list_folder(), "");
}

TEST_F(DeckWriterDeathTest, ADirectoryRaises72AtTheFirstLine)
{
    // The child runs this again in the same folder.
    ASSERT_TRUE(mkdir("d.nji", 0755) == 0 || errno == EEXIST);
    const std::string directory = test::exact_lines(
        {"An I/O statement cannot be executed for a directory (unit= 1).",
         " Error occurs at or near line 34 of njdeck"});
    EXPECT_EXIT(
        {
            writer.open("d.nji", call_site{33});
            deck_line(writer, "x", call_site{34});
        },
        ::testing::ExitedWithCode(8), directory);
    EXPECT_EXIT(
        {
            writer.open("d.nji", call_site{33});
            deck_sigz_lines(writer, std::vector<float>{1.0f}, call_site{34});
        },
        ::testing::ExitedWithCode(8), directory);
    EXPECT_EQ(test::list_folder(), "d.nji\n");
}

TEST_F(DeckWriterDeathTest, AMissingFolderRaises22ForOpen)
{
    std::string message = std::strerror(ENOENT);
    for (char& c : message)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EXIT(writer.open("no/a.nji", call_site{45}), ::testing::ExitedWithCode(12),
                test::exact_lines({"An I/O error was detected (system call=open, errno=" +
                                       std::to_string(ENOENT) + ", system message=\"" +
                                       message + "\", unit= 1).",
                                   " Error occurs at or near line 45 of njdeck"}));
    EXPECT_EQ(test::list_folder(), "");
}

}  // namespace
}  // namespace njdeck
