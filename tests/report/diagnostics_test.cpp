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
#include <iterator>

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

// Every entry of the catalogue, its severity and its line with each place filled (an insert
// no entry's template names is left out), and no entry without its row here. Mutations
// caught: an entry's text or severity changed, an entry added without a row.
TEST(ComposeMessage, EveryEntryWithEachPlaceFilled)
{
    struct row { diag number; int severity; std::string want; };
    const row rows[] = {
        {diag::endfile, 12,
         "An endfile record was detected in a READ statement (unit= 5)."},
        {diag::io_error, 12,
         "An I/O error was detected (3, unit= 5)."},
        {diag::invalid_value, 8,
         "An invalid value was detected in a READ statement (record=3, unit= 5)."},
        {diag::too_many_sigz, 8,
         "The number of sigma-zero values exceeds 10 (record=3, unit= 5)."},
        {diag::long_text, 4,
         "The Label is longer than 8 characters and is cut to 'U235-End' (record=7, unit= 5)."},
        {diag::source_tag_rest, 4,
         "The source tag has text after column 10, which is not read, so the deck gets U235-End (record=7, unit= 5)."},
        {diag::deck_replaced, 4,
         "The deck a.nji was already written in this run and is replaced (record=7, unit= 5)."},
        {diag::matn_range, 4,
         "The material number 0 is outside 1 to 9999, which NJOY cannot use (record=7, unit= 5)."},
        {diag::no_sigz, 4,
         "The sigma-zero count 0 is less than 1, so purr and groupr get no sigma-zero value (record=7, unit= 5)."},
        {diag::sigz_not_positive, 4,
         "The sigma-zero value 2 is written as 'Label', which is not a positive finite number (record=7, unit= 5)."},
        {diag::sigz_order, 4,
         "The sigma-zero values 2 and 3 are written as '1.E+03' and '1.E+04', which are not in decreasing order (record=7, unit= 5)."},
        {diag::sigz_first, 4,
         "The first sigma-zero value is written as 'Label', but groupr always takes the first value as 1.E+10 (record=7, unit= 5)."},
        {diag::record_rest, 4,
         "The record holds more than is read from it; 'X Y' is not read (record=7, unit= 5)."},
        {diag::last_record, 4,
         "The block's last record is not blank and is skipped: 'Last' (record=7, unit= 5)."},
        {diag::beryllium_case, 4,
         "The label and source tag differ from the beryllium case only in letter case or blanks, so the deck gets the ordinary groupr line (record=7, unit= 5)."},
        {diag::long_mxname, 4,
         "The MATXS name 'U235-End' is longer than 6 characters, and NJOY cuts the MATXS identification to 16 characters (record=7, unit= 5)."},
        {diag::control_char, 4,
         "The Label holds a control character (code 9), which goes into the deck as it is (record=7, unit= 5)."},
        {diag::unknown_option, 8,
         "The option --Dry is not known; njdeck --help lists the options."},
        {diag::nothing_given, 4,
         "Nothing is given for the MATXS name, so the deck has U235-End (record=7, unit= 5)."},
        {diag::apostrophe, 4,
         "The Label holds an apostrophe, which the deck writes twice so that NJOY reads it as one (record=7, unit= 5)."},
        {diag::quoted_source_tag, 4,
         "The source tag is read from columns 1 to 10 as it stands, so its quotes go into the deck (record=7, unit= 5)."},
        {diag::element_symbol, 4,
         "The label 92-Pu-235 gives Z=92 with the symbol Pu, but the symbol of Z=92 is U (record=7, unit= 5)."},
        {diag::matn_of_element, 4,
         "The neutron material number 9437 does not belong to Z=92 of the label 92-Pu-235: ENDF-6 numbers the materials of Z from 9200 to 9299 (record=7, unit= 5)."},
        {diag::matg_of_element, 4,
         "The photo-atomic material number 9400 is not 9200, the photo-atomic material of Z=92 in the label 92-Pu-235 (record=7, unit= 5)."},
        {diag::not_ascii, 4,
         "The Label holds bytes that are not ASCII (C2 A0), which go into the deck as they are (record=7, unit= 5)."},
        {diag::utf16_mark, 4,
         "The input begins with a UTF-16 byte order mark; njdeck reads ASCII or UTF-8, so save the list in one of those (record=7, unit= 5)."},
        {diag::eof_like_key, 4,
         "The key Eof1 is read as a material's key; only a key that begins with EOF, in capitals, or a blank key ends the list (record=7, unit= 5)."},
        {diag::after_end_marker, 4,
         "The input goes on after the end marker of record 7 and holds another end marker at record 26; nothing after record 7 is used (record=7, unit= 5)."},
        {diag::second_list, 8,
         "Only one material list can be read; --Dry is a second one."},
        {diag::written_in_place, 4,
         "The deck a.nji is written in place, not replaced in one step, because it has several "
         "links; a run that ends while it writes leaves part of a deck (record=7, unit= 5)."},
        {diag::not_processed, 4,
         "The material of the block Eof1 is not processed by --njoy: its tape is cut (record=7, unit= 5)."},
        {diag::shared_zaid, 4,
         "The ZAID 1001.80c of the block Eof1 is also that of the block 26: acer names an evaluation by its ZA whatever its metastable state, and the deck cannot give either another ZAID; leave one out, or give one another ZAID by hand in the first line of its ACE file and in its lib/KEY.xsdir line (MCNP's for a metastable state is ZA + 300 + 100*LISO, with Am-242 and Am-242m the other way round) (record=7, unit= 5)."},
        {diag::njoy_needs, 8,
         "--njoy needs the MATXS name; install NJOY2016."},
        {diag::option_value, 8,
         "The option --jobs takes a whole number from 1; --Dry is not one."},
        {diag::beryllium_near, 4,
         "The label '92-Pu-235' and source tag 'JEFF3.0' look like the beryllium case 4-Be-9 with JEFF-3.0 but are not written so, so the deck gets the ordinary groupr line (record=7, unit= 5)."},
        {diag::sigz_rounded, 4,
         "The sigma-zero value 2 is given as 0 and written as 'Label', which the deck's one-digit form makes another value (record=7, unit= 5)."},
        {diag::slash_cut, 4,
         "The Label ends at the slash of 'Last', so the deck has 'U235-End'; a slash ends a text that is not in quotes (record=7, unit= 5)."},
        {diag::source_tag_sign, 4,
         "The source tag 'U235-End' holds a slash at its end, which goes into the deck's titles: the tag is columns 1 to 10 as they stand (record=7, unit= 5)."},
        {diag::thermal_mat, 4,
         "The neutron material number 9437 is that of a thermal-scattering law material, which this deck does not process: it has no thermr run (record=7, unit= 5)."},
        {diag::hidden_deck, 4,
         "The key Eof1 gives the deck name a.nji, which begins with a dot and is hidden from ls and *.nji (record=7, unit= 5)."},
        {diag::mxname_twice, 4,
         "The MATXS name 'a.nji' is also that of the block 26, and a MATXS library cannot hold two materials of one name (record=7, unit= 5)."},
        {diag::key_of_other, 4,
         "The key Eof1 is the neutron material number of the block 26, while its own block has 9437: the keys may have been sorted apart from their blocks (record=7, unit= 5)."},
        {diag::other_decks, 4,
         "The folder already held 2 decks that this list does not name (a.nji, b.nji), which may be another list's decks (record=7, unit= 5)."},
        {diag::source_tag_comma, 4,
         "The source tag 'U235-End' holds a comma, which separates values on the other records but is text in the tag, read by columns (record=7, unit= 5)."},
        {diag::label_z, 4,
         "The label 92-Pu-235 gives Z=92, but its symbol Pu and both material numbers belong to Z=U: the label's Z is wrong (record=7, unit= 5)."},
        {diag::sigz_exponents, 4,
         "The sigma-zero values 10 5 4 are small whole numbers in decreasing order, which look like exponents of ten; the deck takes them as barns, so write 1e10 for 10 (record=7, unit= 5)."},
        {diag::long_quote, 4,
         "The Label is a quoted text that opens at record 3 and closes at record 17, so the records between are part of it (record=7, unit= 5)."},
        {diag::not_text, 4,
         "The input is not text: the MATXS name; njdeck reads ASCII or UTF-8, and no field is read as meant (record=7, unit= 5)."},
        {diag::mxname_as_sigz, 4,
         "The sigma-zero count is 8, but only 6 before record 7; value 8, 0, is taken from record 7, which looks like the MATXS name (record=7, unit= 5)."},
        {diag::njoy_refused, 8,
         "--njoy cannot run with the MATXS name /t/h1.endf: its tape is cut; put a TPID line above the head."},
        {diag::others_can_write, 4,
         "The the MATXS name /t/h1.endf can be written by other users, who could swap it; put a TPID line above the head."},
        {diag::narrowed, 4,
         "The folder /t/h1.endf could be written by its group or by others; it is narrowed (chmod go-w), and all run again."},
        {diag::run_running, 8,
         "Another njdeck run (process 4711) is running in /r; wait for it to end, or run in another folder."},
        {diag::no_lock, 4,
         "The file system of /r cannot lock .njdeck.lock (its tape is cut), so a second run in this folder at the same time is not kept out."},
        {diag::many_tape_entries, 4,
         "The tape folders hold 2 decks entries, more than 10: every --njoy and --check run walks them all; give --tapes the folders of the tapes alone."},
        {diag::directory, 8,
         "An I/O statement cannot be executed for a directory (unit= 5)."},
        {diag::neutron_tape, 4,
         "The neutron material 125 is the deck, so the block is not processed (record=7, unit= 5)."},
        {diag::neutron_tape_za, 4,
         "The label 92-Pu-235 names ZA 1001 in the ground state, but the neutron tape /t/h1.endf of the material 125 holds ZA 1002 with LISO 0 (record=7, unit= 5)."},
        {diag::photo_atomic_tape, 4,
         "The photo-atomic material 125 is the deck, so the block is not processed (record=7, unit= 5)."},
        {diag::bad_file_name, 8,
         "The value of the FILE specifier in an OPEN statement is invalid (unit= 5)."},
        {diag::tape_without_tpid, 4,
         "The neutron tape /t/h1.endf of the material 125 has no TPID line: its first line is the MF1/MT451 head, which NJOY reads as the TPID, so the block is not processed; put a TPID line above the head (record=7, unit= 5)."},
        {diag::lines_before_tpid, 4,
         "The neutron tape /t/h1.endf of the material 125 has 2 lines before its TPID line, and NJOY reads the first line as the TPID, so the block is not processed; remove the lines above the TPID line (record=7, unit= 5)."},
        {diag::head_mat_not_sections, 4,
         "The neutron tape /t/h1.endf gives the MAT 125 in its MF1/MT451 head but 26 on the sections after it, and NJOY finds a material by the MAT of all its lines, so the block is not processed; give the head and the sections one MAT (record=7, unit= 5)."},
        {diag::compressed_tape, 4,
         "The file /t/h1.endf in the tape folders is neutron: unpack it (gunzip), as njdeck and NJOY read a tape only as text (record=7, unit= 5)."},
        {diag::unreadable_tape_files, 4,
         "The tape folders hold 2 decks that cannot be read, which njdeck passes over: a.nji, b.nji."},
        {diag::list_mat_twice, 4,
         "The neutron tapes 1.E+03 and 1.E+04 hold two evaluations of the material 125 that differ, so both are left out of the list."},
        {diag::list_nuclide_twice, 4,
         "The neutron tapes 1.E+03 (MAT 125) and 1.E+04 (MAT 26) both hold 92-Pu-235, so both are left out of the list."},
        {diag::list_photo_twice, 4,
         "The photo-atomic tapes 1.E+03 and 1.E+04 both hold Z=92, so the material 125 (92-Pu-235) is left out of the list."},
        {diag::list_no_photo, 4,
         "No photo-atomic tape of Z=92 (Pu) is in the tape folders, so the list gives the materials of Pu the photo-atomic material 9400, which --njoy does not process until that tape is there."},
        {diag::list_no_photo_high, 4,
         "No photo-atomic tape of Z=92 (Pu) is in the tape folders, and above Z=99 its material number is not 100 Z, so the material 125 (92-Pu-235) is left out of the list."},
        {diag::list_no_element, 4,
         "The neutron tape /t/h1.endf of the material 125 holds ZA 1001, whose Z is of no element, so it is left out of the list."},
        {diag::list_long_label, 4,
         "The label 92-Pu-235 of the material 125 is longer than the 9 characters of a label, so the material is left out of the list; write its block by hand."},
        {diag::list_unreadable_tape, 4,
         "The neutron tape /t/h1.endf of the material 125 has no TPID line, which NJOY cannot read as it stands, so the MATXS name is left out of the list; put a TPID line above the head."},
    };
    const message_insert inserts[] = {
        {"{detail}", "3"},      {"{record}", "7"},        {"{most}", "10"},
        {"{field}", "Label"},   {"{n}", "8"},             {"{kept}", "U235-End"},
        {"{name}", "a.nji"},    {"{value}", "0"},         {"{i}", "2"},
        {"{j}", "3"},           {"{a}", "1.E+03"},        {"{b}", "1.E+04"},
        {"{rest}", "X Y"},      {"{text}", "Last"},       {"{code}", "9"},
        {"{where}", "the deck"}, {"{arg}", "--Dry"},      {"{what}", "the MATXS name"},
        {"{right}", "U"},       {"{label}", "92-Pu-235"}, {"{z}", "92"},
        {"{sym}", "Pu"},        {"{hi}", "9299"},         {"{lo}", "9200"},
        {"{matn}", "9437"},     {"{matg}", "9400"},       {"{want}", "9200"},
        {"{bytes}", "C2 A0"},   {"{key}", "Eof1"},        {"{other}", "26"},
        {"{reason}", "it has several links"},
        {"{tag}", "JEFF3.0"},   {"{sign}", "a slash at its end"}, {"{count}", "2 decks"},
        {"{names}", "a.nji, b.nji"}, {"{values}", "10 5 4"}, {"{open}", "3"},
        {"{close}", "17"},      {"{found}", "6"},
        {"{why}", "its tape is cut"}, {"{zaid}", "1001.80c"}, {"{how}", "install NJOY2016"},
        {"{option}", "--jobs"}, {"{takes}", "a whole number from 1"}, {"{mat}", "125"},
        {"{za}", "1001"},       {"{state}", "the ground state"}, {"{path}", "/t/h1.endf"},
        {"{tza}", "1002"},      {"{liso}", "0"},         {"{kind}", "neutron"},     {"{unpack}", "gunzip"},
        {"{lines}", "2 lines"}, {"{mode}", "--njoy"},
        {"{fault}", "has no TPID line"}, {"{fix}", "put a TPID line above the head"},
        {"{risk}", "swap it"}, {"{after}", "all run again"},
        {"{pid}", "4711"},      {"{folder}", "/r"},       {"{file}", ".njdeck.lock"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("diagnostic " + std::to_string(static_cast<int>(r.number)));
        char out[512];
        const std::size_t length = compose_message(r.number, input_unit, inserts, out, sizeof out);
        EXPECT_EQ(std::string(out, length), r.want);
        EXPECT_EQ(severity_code(r.number), r.severity);
    }
    for (int number = 0; number < 1000; ++number) {
        if (!in_catalogue(diag{number}))
            continue;
        const bool has_row = std::any_of(std::begin(rows), std::end(rows), [number](const row& r) {
            return static_cast<int>(r.number) == number;
        });
        EXPECT_TRUE(has_row) << "no row for diagnostic " << number;
    }
}

// The warnings 57, 64, 65 and 66 as written, a key from the input with \xHH codes.
TEST(ComposeMessage, WarningsOfMeaning)
{
    const auto composed = [](diag number, std::initializer_list<message_insert> inserts) {
        char out[512];
        return std::string(out, compose_message(number, input_unit, inserts, out, sizeof out));
    };
    EXPECT_EQ(composed(diag::nothing_given, {{"{what}", "the photo-atomic material number"},
                                             {"{kept}", "the value it already had, 100"},
                                             {"{record}", "11"}}),
              "Nothing is given for the photo-atomic material number, so the deck has the value "
              "it already had, 100 (record=11, unit= 5).");
    EXPECT_EQ(composed(diag::utf16_mark, {{"{record}", "1"}}),
              "The input begins with a UTF-16 byte order mark; njdeck reads ASCII or UTF-8, so "
              "save the list in one of those (record=1, unit= 5).");
    EXPECT_EQ(composed(diag::eof_like_key, {{"{key}", "E\xC3\x93" "f", true}, {"{record}", "9"}}),
              "The key E\\xC3\\x93f is read as a material's key; only a key that begins with EOF, "
              "in capitals, or a blank key ends the list (record=9, unit= 5).");
    EXPECT_EQ(composed(diag::after_end_marker, {{"{other}", "26"}, {"{record}", "17"}}),
              "The input goes on after the end marker of record 17 and holds another end marker "
              "at record 26; nothing after record 17 is used (record=17, unit= 5).");
    for (const diag number : {diag::nothing_given, diag::utf16_mark, diag::eof_like_key,
                              diag::after_end_marker})
        EXPECT_EQ(severity_code(number), 4);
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
                                        "read, so the deck gets {kept} (record={record}, unit= 5).");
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

std::size_t test_failure_context(diag number, int unit, char* out, std::size_t out_size);

// The end lines of a test: the closing line above, the context line below, or both.
class test_end_lines final : public end_lines {
public:
    test_end_lines(bool closing, bool context) : closing_(closing), context_(context) {}
    std::size_t failure_context(diag number, int unit, char* out,
                                std::size_t out_size) const override
    {
        return context_ ? test_failure_context(number, unit, out, out_size) : 0;
    }
    std::size_t closing_line(char* out, std::size_t out_size) const override
    {
        return closing_ ? test_closing_line(out, out_size) : 0;
    }

private:
    bool closing_;
    bool context_;
};

const test_end_lines closing_only(true, false);
const test_end_lines context_only(false, true);
const test_end_lines closing_and_context(true, true);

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
            set_end_lines(closing_only);
            report_warning(diag::source_tag_rest, 4, {{"{kept}", "'ENDF/B-VII'"}});
            raise_diagnostic(diag::invalid_value, input_unit, "11", call_site{37});
        },
        ::testing::ExitedWithCode(8),
        test::exact_lines({"The source tag has text after column 10, which is not read, so the "
                           "deck gets 'ENDF/B-VII' (record=4, unit= 5).",
                           "An invalid value was detected in a READ statement (record=11, unit= 5).",
                           " Error occurs at or near line 37 of njdeck", "closing line"}));
    EXPECT_EXIT(
        {
            set_end_lines(closing_only);
            end_run();
        },
        ::testing::ExitedWithCode(0), test::exact_lines({"closing line"}));
    EXPECT_EXIT(
        {
            set_end_lines(closing_only);
            const std::string_view lines[] = {"stopped"};
            end_process(lines, SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), test::exact_lines({"stopped", "closing line"}));
}

// The exit status a caller sees is the severity of what the run raised: each warning alone
// raises a normal end's status to 4, and 42 ends the run with 8 (the other entries are raised
// above). Mutations: report_warning not raising the status (the run ends 0); a warning's
// entry given another severity (the assert in report_warning, or the status, tells); 42
// written as severe (12).
TEST_F(DiagnosticsDeathTest, TheExitStatusIsTheSeverityOfWhatWasRaised)
{
    for (int number = static_cast<int>(diag::long_text);
         number <= static_cast<int>(diag::control_char); ++number) {
        SCOPED_TRACE("warning " + std::to_string(number));
        EXPECT_EXIT(
            {
                report_warning(static_cast<diag>(number), 1);
                end_run();
            },
            ::testing::ExitedWithCode(4), "");
    }
    EXPECT_EXIT(
        raise_input_diagnostic(diag::too_many_sigz, 4, {{"{most}", "10"}}, call_site{55}),
        ::testing::ExitedWithCode(8),
        test::exact_lines({"The number of sigma-zero values exceeds 10 (record=4, unit= 5).",
                           " Error occurs at or near line 55 of njdeck"}));
}

// The context line names the diagnostic and its unit, as the run driver's does.
std::size_t test_failure_context(diag number, int unit, char* out, std::size_t out_size)
{
    if (number == diag::io_error && unit == input_unit)
        return 0;
    const std::string text = " context of " + std::to_string(static_cast<int>(number)) +
                             " for unit " + std::to_string(unit);
    const std::size_t length = std::min(text.size(), out_size);
    std::copy_n(text.begin(), length, out);
    return length;
}

// The failure context line follows the location line and comes before the closing
// line; an entry without a location line (56) and a stop get none, and a context of no
// characters adds no line. Mutations caught: the context written before the location line,
// after the closing line, for 56, or as an empty line.
TEST_F(DiagnosticsDeathTest, TheFailureContextFollowsTheLocationLine)
{
    EXPECT_EXIT(
        {
            set_end_lines(closing_and_context);
            raise_diagnostic(diag::directory, deck_unit, "", call_site{66});
        },
        ::testing::ExitedWithCode(8),
        test::exact_lines({"An I/O statement cannot be executed for a directory (unit= 1).",
                           " Error occurs at or near line 66 of njdeck",
                           " context of 72 for unit 1", "closing line"}));
    EXPECT_EXIT(
        {
            set_end_lines(context_only);
            raise_input_diagnostic(diag::invalid_value, 3, call_site{9});
        },
        ::testing::ExitedWithCode(8),
        test::exact_lines({"An invalid value was detected in a READ statement (record=3, unit= 5).",
                           " Error occurs at or near line 9 of njdeck",
                           " context of 41 for unit 5"}));
    EXPECT_EXIT(
        {
            set_end_lines(context_only);
            raise_io_error(input_unit, "read", EIO, call_site{5});
        },
        ::testing::ExitedWithCode(12),
        ::testing::MatchesRegex("An I/O error was detected \\(system call=read, errno=[0-9]+[^\n]*, unit= 5\\)\\.\n"
                                " Error occurs at or near line 5 of njdeck\n"));
    EXPECT_EXIT(
        {
            set_end_lines(context_only);
            raise_refused_argument(diag::unknown_option, "--dry");
        },
        ::testing::ExitedWithCode(8),
        test::exact_lines({"The option --dry is not known; njdeck --help lists the options."}));
    EXPECT_EXIT(
        {
            set_end_lines(context_only);
            const std::string_view lines[] = {"stopped"};
            end_process(lines, SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), test::exact_lines({"stopped"}));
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
