// Diagnostics: message lines of every catalogue entry, unit designations, location lines,
// the call site's line, and the two ends of a run.
#include "report/call_site.h"
#include "report/diagnostics.h"
#include "report/shown_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <string>
#include <string_view>

namespace njdeck {
namespace {

std::string message(diag number, int unit, std::string_view detail)
{
    char out[512];
    const std::size_t length = compose_message(number, unit, detail, out, sizeof out);
    return {out, length};
}

TEST(ComposeMessage, EveryCatalogueEntry)
{
    struct row { diag number; int unit; std::string detail; std::string want; };
    const row rows[] = {
        {diag::endfile, 5, "", "An endfile record was detected in a READ statement (unit= 5)."},
        {diag::io_error, 1, "system call=open, errno=2, system message=\"No such file or directory\"",
         "An I/O error was detected (system call=open, errno=2, system message=\"no such file "
         "or directory\", unit= 1)."},
        {diag::io_error, 5, "system call=read, errno=21, system message=\"Is a directory\"",
         "An I/O error was detected (system call=read, errno=21, system message=\"is a "
         "directory\", unit= 5)."},
        {diag::invalid_value, 5, "3",
         "An invalid value was detected in a READ statement (record=3, unit= 5)."},
        {diag::invalid_value, 5, "123456",
         "An invalid value was detected in a READ statement (record=123456, unit= 5)."},
        {diag::directory, 1, "", "An I/O statement cannot be executed for a directory (unit= 1)."},
        {diag::bad_file_name, 1, "",
         "The value of the FILE specifier in an OPEN statement is invalid (unit= 1)."},
        {diag::endfile, 10, "", "An endfile record was detected in a READ statement (unit=10)."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("diagnostic " + std::to_string(static_cast<int>(r.number)));
        EXPECT_EQ(message(r.number, r.unit, r.detail), r.want);
    }
    char out[512];
    const std::size_t length = compose_message(
        diag::too_many_sigz, input_unit, {{"{detail}", "7"}, {"{most}", "10"}}, out, sizeof out);
    EXPECT_EQ(std::string(out, length),
              "The number of sigma-zero values exceeds 10 (record=7, unit= 5).");
}

TEST(ComposeMessage, InsertedTextIsLowerCasedEvenWhereTheTemplateKeepsCapitals)
{
    EXPECT_EQ(message(diag::io_error, 1, "SYSTEM CALL=WRITE, READ FILE OPEN I/O"),
              "An I/O error was detected (system call=write, read file open i/o, unit= 1).");
}

// The warnings and 56 are written as they stand: an inserted text quoted from the input
// keeps its letter case, and so do the template's own capitals.
TEST(ComposeMessage, EntriesWrittenAsTheyStandKeepTheCaseOfTheirInserts)
{
    char out[512];
    std::size_t length = compose_message(diag::long_text, 5,
                                         {{"{field}", "MATXS name"}, {"{n}", "8"},
                                          {"{kept}", "U235-End"}, {"{record}", "7"}},
                                         out, sizeof out);
    EXPECT_EQ(std::string(out, length), "The MATXS name is longer than 8 characters and is cut "
                                        "to 'U235-End' (record=7, unit= 5).");
    length = compose_message(diag::unknown_option, 0, {{"{arg}", "--Check"}}, out, sizeof out);
    EXPECT_EQ(std::string(out, length),
              "The option --Check is not known; njdeck --help lists the options.");
    // A place no insert names stays as it is.
    length = compose_message(diag::source_tag_rest, 5, {}, out, sizeof out);
    EXPECT_EQ(std::string(out, length), "The source tag has text after column 10, which is not "
                                        "read (record={record}, unit= 5).");
}

TEST(ComposeMessage, StopsAtTheEndOfTheBuffer)
{
    char out[10];
    EXPECT_EQ(compose_message(diag::endfile, 5, "", out, sizeof out), sizeof out);
    EXPECT_EQ(std::string_view(out, sizeof out), "An endfile");
}

TEST(IoErrorDetail, NamesTheCallTheNumberAndThePlatformText)
{
    char out[256];
    std::size_t length = io_error_detail("open", ENOENT, out, sizeof out);
    EXPECT_EQ(std::string(out, length), "system call=open, errno=" + std::to_string(ENOENT) +
                                            ", system message=\"" + std::strerror(ENOENT) + "\"");
    // A number the platform has no text for gets no message part.
    length = io_error_detail("write", 999, out, sizeof out);
    EXPECT_EQ(std::string(out, length), "system call=write, errno=999");
}

TEST(SeverityCode, ByCatalogueEntry)
{
    EXPECT_EQ(severity_code(diag::endfile), 12);
    EXPECT_EQ(severity_code(diag::io_error), 12);
    EXPECT_EQ(severity_code(diag::invalid_value), 8);
    EXPECT_EQ(severity_code(diag::too_many_sigz), 8);
    EXPECT_EQ(severity_code(diag::directory), 8);
    EXPECT_EQ(severity_code(diag::bad_file_name), 8);
    EXPECT_EQ(severity_code(diag::unknown_option), 8);
    for (int number = 43; number <= 55; ++number)
        EXPECT_EQ(severity_code(static_cast<diag>(number)), 4) << number;
}

TEST(UnitDesignation, OneDigitUnitsGetALeadingBlank)
{
    struct row { int unit; std::string want; };
    const row rows[] = {{5, " 5"}, {1, " 1"}, {0, " 0"}, {9, " 9"}, {10, "10"}, {123, "123"}};
    for (const row& r : rows) {
        SCOPED_TRACE("unit " + std::to_string(r.unit));
        char out[12];
        const std::size_t length = unit_designation(r.unit, out);
        EXPECT_EQ(std::string(out, length), r.want);
    }
}

TEST(ComposeLocation, NamesTheLineAndTheRoutine)
{
    char out[128];
    std::size_t length = compose_location(42, main_routine_name, out, sizeof out);
    EXPECT_EQ(std::string(out, length), " Error occurs at or near line 42 of njdeck");
    length = compose_location(4294967295u, "strr", out, sizeof out);
    EXPECT_EQ(std::string(out, length), " Error occurs at or near line 4294967295 of strr");
}

call_site where_called(call_site at = call_site::here())
{
    return at;
}

TEST(CallSite, ADefaultArgumentNamesTheCallersLine)
{
    const call_site at = where_called(); const std::uint_least32_t line = __LINE__;
    EXPECT_EQ(at.line, line);
}

class DiagnosticsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DiagnosticsDeathTest, RaiseWritesTheMessageAndOneLocationLineAndExits)
{
    struct row { diag number; int unit; std::string detail; int status; std::string line; };
    const row rows[] = {
        {diag::endfile, 5, "", 12,
         "An endfile record was detected in a READ statement (unit= 5)."},
        {diag::io_error, 1, "system call=write, errno=28", 12,
         "An I/O error was detected (system call=write, errno=28, unit= 1)."},
        {diag::invalid_value, 5, "2", 8,
         "An invalid value was detected in a READ statement (record=2, unit= 5)."},
        {diag::directory, 1, "", 8,
         "An I/O statement cannot be executed for a directory (unit= 1)."},
        {diag::bad_file_name, 1, "", 8,
         "The value of the FILE specifier in an OPEN statement is invalid (unit= 1)."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("diagnostic " + std::to_string(static_cast<int>(r.number)));
        EXPECT_EXIT(raise_diagnostic(r.number, r.unit, r.detail, call_site{321}),
                    ::testing::ExitedWithCode(r.status),
                    test::exact_lines({r.line, " Error occurs at or near line 321 of njdeck"}));
    }
}

TEST_F(DiagnosticsDeathTest, AnUnknownOptionIsAnErrorWithoutALocationLine)
{
    EXPECT_EXIT(raise_refused_argument(diag::unknown_option, "--dry"), ::testing::ExitedWithCode(8),
                test::exact_lines({"The option --dry is not known; njdeck --help lists the options."}));
}

std::size_t test_closing_line(char* out, std::size_t out_size)
{
    constexpr std::string_view text = "closing line";
    const std::size_t length = std::min(text.size(), out_size);
    std::copy_n(text.begin(), length, out);
    return length;
}

// A warning returns and raises the status to 4; an error after it raises it further. With a
// closing line set, every end writes it last: the normal end, the failure end and a stop.
TEST_F(DiagnosticsDeathTest, WarningsRaiseTheStatusToFourAndTheClosingLineComesLast)
{
    EXPECT_EXIT(
        {
            report_warning(diag::long_mxname, 7, {{"{kept}", "u235abc"}});
            end_run();
        },
        ::testing::ExitedWithCode(4),
        test::exact_lines({"The MATXS name 'u235abc' is longer than 6 characters, and NJOY cuts "
                           "the MATXS identification to 16 characters (record=7, unit= 5)."}));
    EXPECT_EXIT(
        {
            set_closing_line(test_closing_line);
            report_warning(diag::source_tag_rest, 4);
            raise_diagnostic(diag::invalid_value, input_unit, "11", call_site{37});
        },
        ::testing::ExitedWithCode(8),
        test::exact_lines({"The source tag has text after column 10, which is not read "
                           "(record=4, unit= 5).",
                           "An invalid value was detected in a READ statement (record=11, unit= 5).",
                           " Error occurs at or near line 37 of njdeck", "closing line"}));
    EXPECT_EXIT(
        {
            set_closing_line(test_closing_line);
            end_run();
        },
        ::testing::ExitedWithCode(0), test::exact_lines({"closing line"}));
    EXPECT_EXIT(
        {
            set_closing_line(test_closing_line);
            const std::string_view lines[] = {"stopped"};
            end_process(lines, SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), test::exact_lines({"stopped", "closing line"}));
}

TEST_F(DiagnosticsDeathTest, TheNormalEndWritesNothing)
{
    EXPECT_EXIT(end_run(), ::testing::ExitedWithCode(0), "^$");
}

// Mutations caught: a byte above 127 passed through (signed char compare), DEL or a TAB
// left as it is, lower-case hex digits, the ellipsis written when nothing was cut.
TEST(ShownText, ControlCharactersAndHighBytesAreShownAsHexCodes)
{
    struct row { std::string text; std::size_t most; std::string want; };
    const row rows[] = {
        {"825", 40, "825"},
        {"825\xC2\xA0", 40, "825\\xC2\\xA0"},
        {"8\t2\x7F", 40, "8\\x092\\x7F"},
        {std::string("a\0b", 3), 40, "a\\x00b"},
        {"4\xE2\x80\x93" "Be", 40, "4\\xE2\\x80\\x93Be"},
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
        {"ab\xFF", 3, "ab\\xFF"},
        {"ab\xFF" "c", 3, "ab\\xFF..."},
    };
    for (const row& r : rows) {
        char out[128];
        line_builder line(out);
        put_shown_cut(line, r.text, r.most);
        EXPECT_EQ(std::string(line.text()), r.want) << r.text;
    }
}

}  // namespace
}  // namespace njdeck
