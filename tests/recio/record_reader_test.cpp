// The free-format record reader, fed from memory in pieces of 1, 3 and 4096 bytes so that
// records, tokens and delimited values cross the buffer boundaries.
//
// A row is an input and a script of reads separated by ';'. In a free-format read the
// targets are separated by blanks: "i" an integer, "t5" a text field of 5, "r3" a real list
// of 3. "f" is a fixed-column read of 10 columns and "s" a record skip. Before each read the
// integers hold 901, 902, ... (by position), text fields '#', reals -1. The result shows the
// targets after each read joined by '|' (blanks as '_'), then "!end", "!invalid@<record>"
// or "!error" unless the read filled its targets.
#include "report/call_site.h"
#include "recio/byte_source.h"
#include "recio/record_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace njdeck {

std::ostream& operator<<(std::ostream& out, read_status status)
{
    switch (status) {
    case read_status::filled: return out << "filled";
    case read_status::invalid: return out << "invalid";
    case read_status::end_of_input: return out << "end_of_input";
    case read_status::read_error: return out << "read_error";
    }
    return out << "?";
}

namespace {

constexpr std::size_t pieces[] = {1, 3, 4096};

// Owns the input for as long as the reader uses it.
struct reading {
    reading(std::string input, std::size_t piece)
        : bytes(std::move(input)), source(bytes, piece), reader(source, record_reader::rest_notes::kept)
    {
    }
    std::string bytes;
    memory_source source;
    record_reader reader;
};

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::string shown_text(std::string_view field)
{
    std::string out(field);
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

std::string shown_real(float value)
{
    char out[32];
    std::snprintf(out, sizeof out, "%g", static_cast<double>(value));
    return out;
}

std::string shown_outcome(const read_outcome& outcome)
{
    switch (outcome.status) {
    case read_status::filled: return "";
    case read_status::end_of_input: return "!end";
    case read_status::read_error: return "!error";
    case read_status::invalid: return "!invalid@" + std::to_string(outcome.record);
    }
    return "!?";
}

// Performs one free-format read described by its target list and shows the result.
std::string free_read(record_reader& reader, std::string_view layout, read_outcome& outcome)
{
    std::deque<std::int32_t> integers;
    std::deque<std::string> texts;
    std::deque<std::vector<float>> reals;
    std::vector<target> targets;
    for (std::string_view item : split(layout, ' ')) {
        const std::size_t size = item.size() > 1 ? std::stoul(std::string(item.substr(1))) : 0;
        if (item[0] == 'i') {
            integers.push_back(901 + static_cast<std::int32_t>(targets.size()));
            targets.push_back(integer_target(integers.back()));
        } else if (item[0] == 't') {
            texts.emplace_back(size, '#');
            targets.push_back(text_target(texts.back()));
        } else {
            reals.emplace_back(size, -1.0f);
            targets.push_back(real_target(reals.back()));
        }
    }
    outcome = reader.read_free(targets);
    std::string shown;
    for (const target& t : targets) {
        if (t.what == target::kind::integer) {
            shown += "|" + std::to_string(*t.integer);
        } else if (t.what == target::kind::text) {
            shown += "|" + shown_text({t.text.data(), t.text.size()});
        } else {
            for (float value : t.reals)
                shown += "|" + shown_real(value);
        }
    }
    return (shown.empty() ? shown : shown.substr(1)) + shown_outcome(outcome);
}

// Performs one step of a script and shows its result; outcome is what the step reported.
std::string run_step(record_reader& reader, std::string_view step, read_outcome& outcome)
{
    if (step == "s") {
        outcome = reader.skip_record();
        return shown_outcome(outcome);
    }
    if (step == "f") {
        std::string field(10, '#');
        outcome = reader.read_fixed(field);
        return shown_text(field) + shown_outcome(outcome);
    }
    return free_read(reader, step, outcome);
}

// Performs the steps of a script; last is what the last step reported.
std::string run_script(record_reader& reader, std::string_view script, read_outcome& last)
{
    std::string shown;
    for (std::string_view step : split(script, ';'))
        shown += ";" + run_step(reader, step, last);
    return shown.substr(1);
}

std::string shown_input(const std::string& input)
{
    return input.size() > 60 ? input.substr(0, 30) + "...(" + std::to_string(input.size()) +
                                   " bytes)"
                             : input;
}

struct row {
    std::string input;
    std::string script;
    std::string want;
};

void check_rows(std::initializer_list<row> rows)
{
    for (const row& r : rows) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("input \"" + shown_input(r.input) + "\", script \"" + r.script + "\", pieces of " +
                         std::to_string(piece));
            reading in(r.input, piece);
            read_outcome last{};
            EXPECT_EQ(run_script(in.reader, r.script, last), r.want);
        }
    }
}

TEST(RecordReader, RecordsAndLineEnds)
{
    check_rows({
        {"a\nb\nc\n", "f;f;f;f", "a_________;b_________;c_________;##########!end"},
        {"12\r\n34\r\n", "i;i;i", "12;34;901!end"},               // CR LF reads like LF
        {"4\r2\n", "i", "42"},                                     // a CR anywhere is dropped
        {"ab\rcd\r\n", "f", "abcd______"},
        {"7", "i;i", "7;901!end"},                                 // last line without LF
        {"abc", "f;s", "abc_______;!end"},
        {"12\n3\x1a" "4\n5\n", "i;i;i", "12;3;901!end"},           // Ctrl-Z ends the input
        {"12\n\x1a" "34\n", "i;i", "12;901!end"},
        {"", "i", "901!end"},
        {"", "f", "##########!end"},
        {"", "s", "!end"},
        {"", "r0", "!end"},                                        // even a read of nothing needs a record
        {"\n\n", "i", "901!end"},
    });
}

TEST(RecordReader, BlankRecordsAreSkippedOnlyByFreeReads)
{
    check_rows({
        {"\n   \n\t\n5\n", "i", "5"},
        {"\n5\n", "s;i", ";5"},
        {"\n5\n", "f;i", "__________;5"},
        {"   \n5\n", "f;i", "__________;5"},
        {"\n\n5\n", "s;s;i", ";;5"},
    });
}

TEST(RecordReader, FixedColumnsAreTakenAsTheyStand)
{
    check_rows({
        {"ENDF/B-VI\n", "f", "ENDF/B-VI_"},
        {"abcdefgh\n", "f", "abcdefgh__"},
        {"abcdefghijklmno\nx\n", "f;f", "abcdefghij;x_________"},
        {"a\tb\n", "f", "a\tb_______"},
        {"  'a,b'/ \"\n", "f", "__'a,b'/_\""},
        {"1 2 3\n", "f;i", "1_2_3_____;901!end"},
    });
}

TEST(RecordReader, EachReadDiscardsTheRestOfItsRecord)
{
    check_rows({
        {"1 2 3\n4\n", "i i;i", "1|2;4"},
        {"1 2 junk / ,\n4\n", "i i;i", "1|2;4"},
        {"3*7\n8\n", "i;i", "7;8"},                                 // a pending repeat is dropped
        {"1 2 3\n7\n", "r0;i", ";7"},
        {"\n7\n", "r0;i", ";7"},
        {"1e10 1e4\n300 77\n5\n", "r3;i", "1e+10|10000|300;5"},
        {"'ab\ncd' x\n5\n", "t5;i", "abcd_;5"},
    });
}

TEST(RecordReader, IntegersSeparatorsAndNulls)
{
    check_rows({
        {"20 40\n", "i i", "20|40"},
        {"20,40\n", "i i", "20|40"},
        {"20\t40\n", "i i", "20|40"},
        {"20 , 40\n", "i i", "20|40"},
        {"20\n\n   \n40\n", "i i", "20|40"},
        {",40\n", "i i", "901|40"},
        {",\n", "i", "901"},
        {",,,\n", "i i", "901|902"},
        {", ,\n", "i i", "901|902"},
        {"5,,6\n", "i i i", "5|902|6"},
        {"5,\n6\n", "i i", "5|6"},
        {"5\n,6\n", "i i", "5|6"},                                   // the comma ends the value of the record before
        {"20/\n", "i i", "20|902"},
        {"/\n", "i i", "901|902"},
        {"1 2 / 3\n", "i i i", "1|2|903"},
        {"1/2\n", "i i", "1|902"},
        {"+0020 --5\n", "i i", "20|-5"},
    });
}

TEST(RecordReader, Repeats)
{
    check_rows({
        {"2*20\n", "i i", "20|20"},
        {"+2*20\n", "i i", "20|20"},
        {"2*5 6\n", "i i i", "5|5|6"},
        {"2*5,6\n", "i i i", "5|5|6"},
        {"2*,,7\n", "i i i i", "901|902|903|7"},                    // r* before a comma: r nulls
        {"2* 5 6\n", "i i i", "901|902|5"},                          // r* before a blank
        {"2*\t5 6\n", "i i i", "901|902|5"},                         // r* before a TAB
        {"2*\n7\n", "i i i", "901|902|7"},                           // r* at the end of the record
        {"3* 5\n9\n", "i i i;i", "901|902|903;9"},
        {"2*/\n", "i i", "901|902"},
        {"2*3\n", "i r1", "3|3"},                                    // converted again for a real
        {"3*1.5\n", "r3", "1.5|1.5|1.5"},
        {"2*1e10 7\n", "r3", "1e+10|1e+10|7"},
        {"2*ab\n", "t3 t3", "ab_|ab_"},
        {"2*'a b'\n", "t3 t3", "a_b|a_b"},
        {"2*3\n", "t3 t3", "3__|3__"},
        {"2*\n", "i t3", "901|###"},                                 // a null suits any kind
        {"a*b x*2\n", "t5 t5", "a*b__|x*2__"},                       // not digits: no repeat count
        {"*ab\n", "t5", "*ab__"},
        {"(x)\n", "t5", "(x)__"},
    });
}

TEST(RecordReader, RepeatFailures)
{
    check_rows({
        {"0*5\n", "i", "901!invalid@1"},
        {"-1*5\n", "i", "901!invalid@1"},
        {"x*5\n", "i", "901!invalid@1"},
        {"1.5*5\n", "i", "901!invalid@1"},
        {"*5\n", "i", "901!invalid@1"},
        {"2147483648*5\n", "i", "901!invalid@1"},
        {"0*ab\n", "t3", "###!invalid@1"},
        {"99999999999*ab\n", "t3", "###!invalid@1"},
        {"2*3\n", "i t3", "3|###!invalid@1"},                        // numeric token into text
        {"2*ab\n", "t3 i", "ab_|902!invalid@1"},                     // text value into an integer
        {"\n2*'ab'\n", "t3 r1", "ab_|-1!invalid@2"},
        {"2*1.5\n", "r1 i", "1.5|902!invalid@1"},                    // 1.5 is no integer
    });
}

TEST(RecordReader, ConversionFailuresNameTheRecord)
{
    check_rows({
        {"1.0\n", "i i", "901|902!invalid@1"},
        {"20 x\n", "i i", "20|902!invalid@1"},                       // earlier targets keep their values
        {"20\n\n x\n", "i i", "20|902!invalid@3"},
        {"'5'\n", "i", "901!invalid@1"},
        {"\"5\"\n", "i", "901!invalid@1"},
        {"(5\n", "i", "901!invalid@1"},
        {"2147483648\n", "i", "901!invalid@1"},
        {"-2147483648\n", "i", "-2147483648"},
        {"1 2\n3 1e39\n", "r4", "1|2|3|-1!invalid@2"},
        {"abc\n", "r1", "-1!invalid@1"},
        {"5 ENDF/B-VI\n", "i i", "5|902!invalid@1"},
        {"s\nx\n", "s;i", ";901!invalid@2"},
    });
}

TEST(RecordReader, EndOfInputInsideAFreeRead)
{
    check_rows({
        {"20\n", "i i", "20|902!end"},
        {"20\n\n  \n", "i i", "20|902!end"},
        {"1 2\n", "r3", "1|2|-1!end"},
        {"1\n", "i;i", "1;901!end"},
    });
}

TEST(RecordReader, EndOfInputInsideADelimitedValue)
{
    for (const std::string input : {"'ab", "'ab\n", "'ab''\n", "'ab\x1a" "cd'\n", "x '\n\n"}) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("input \"" + input + "\", pieces of " + std::to_string(piece));
            reading in(input, piece);
            std::string first(5, '#');
            std::string second(5, '#');
            const target targets[] = {text_target(first), text_target(second)};
            EXPECT_EQ(in.reader.read_free(targets).status, read_status::end_of_input);
        }
    }
}

TEST(RecordReader, UndelimitedText)
{
    check_rows({
        {"425\n", "t5", "425__"},
        {"425   \n", "t5", "425__"},
        {"   425\n", "t5", "425__"},
        {"abcdefg\n", "t5", "abcde"},
        {"4-Be-9\n", "t9", "4-Be-9___"},
        {"ENDF/B-VI\n", "t10", "ENDF______"},                        // a slash ends the value
        {"ENDF/B-VI\n", "t10 t5", "ENDF______|#####"},
        {"a'b(c\n", "t5", "a'b(c"},
        {"a\"b\n", "t5", "a\"b__"},
        {"a\tb\n", "t3 t3", "a__|b__"},
        {"ab cd\n", "t3", "ab_"},
        {"ab,cd\n", "t3 t3", "ab_|cd_"},
        {"Ab\n", "t3", "Ab_"},                                       // case is kept
        {",\n", "t3", "###"},
        {"/\n", "t3 t3", "###|###"},
        {"x\n", "t0", ""},
    });
}

TEST(RecordReader, DelimitedText)
{
    check_rows({
        {"'  4-Be-9'\n", "t9", "__4-Be-9_"},
        {"'it''s'\n", "t5", "it's_"},
        {"\"a\"\"b\"\n", "t5", "a\"b__"},
        {"'ab\ncd'\n", "t5", "abcd_"},                              // nothing for the line break
        {"'ab\n\ncd'\n", "t5", "abcd_"},
        {"'ab\r\ncd'\r\n", "t5", "abcd_"},
        {"'ab'\n'cd'\n", "t3 t3", "ab_|cd_"},                      // delimiters on two records are not doubled
        {"'ab\n''cd'\n", "t5", "ab'cd"},                            // doubled on the second record
        {"''\n", "t3", "___"},
        {"'' x\n", "t3 t3", "___|x__"},
        {"'a,b/c d'\n", "t9", "a,b/c_d__"},
        {"\"x'y\"\n", "t5", "x'y__"},
        {"'x\"y'\n", "t5", "x\"y__"},
        {"'ab'cd\n", "t3 t3", "ab_|cd_"},                           // no separator needed after the delimiter
        {"'abcdefgh'\n", "t3", "abc"},
        {"'ab' , 'cd'\n", "t3 t3", "ab_|cd_"},
        {"'ab',,'cd'\n", "t3 t3 t3", "ab_|###|cd_"},
        {"'a\tb'\n", "t3", "a\tb"},
    });
}

TEST(RecordReader, LongRecordsGoThroughTheFixedBuffer)
{
    const std::string wide(100000, 'x');
    const std::string blanks_run(100000, ' ');
    check_rows({
        {wide + "\n7\n", "t5;i", "xxxxx;7"},
        {blanks_run + "7\n8\n", "i;i", "7;8"},
        {"7" + blanks_run + "x\n8\n", "i;i", "7;8"},
        {std::string(100000, '0') + "42\n", "i", "42"},
        {"'" + wide + "\n" + wide + "'\n5\n", "t3;i", "xxx;5"},
        {wide + "\nabc\n", "f;f", "xxxxxxxxxx;abc_______"},
        {std::string(100000, '\n') + "6\n", "i", "6"},
    });
}

TEST(RecordReader, ValueRecordIsWhereTheLastValueStood)
{
    struct value_row { std::string input; std::string script; std::uint64_t want; };
    const value_row rows[] = {
        {"5\n", "i", 1},
        {"\n\n5\n", "i", 3},
        {"1\n\n2\n", "i i", 3},
        {"1 2\n3\n", "i i", 1},
        {"a\nb\nc\n", "s;s;r0", 3},                 // no value: the read's first record
        {"a\nb\nc\n", "s;f", 2},
        {"\n7\n8\n", "i;i", 3},
    };
    for (const value_row& r : rows) {
        SCOPED_TRACE("input \"" + r.input + "\", script \"" + r.script + "\"");
        reading in(r.input, 3);
        read_outcome last{};
        run_script(in.reader, r.script, last);
        EXPECT_EQ(last.value_record, r.want);
    }
}

// A byte order mark at the very start is never data; anywhere else, or in part, its bytes
// are. The pieces of 1 and 3 bytes split the mark.
TEST(RecordReader, ByteOrderMarkAtTheStart)
{
    check_rows({
        {"\xEF\xBB\xBF" "abc\n", "t3", "abc"},
        {"\xEF\xBB\xBF" "abc\r\n5\r\n", "t3;i", "abc;5"},
        {"\xEF\xBB\xBF" "ENDF/B-VI\n", "f", "ENDF/B-VI_"},
        {"\xEF\xBB\xBF", "s", "!end"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "x\n", "t4", "\xEF\xBB\xBF" "x"},     // a second mark is data
        {"\n\xEF\xBB\xBF" "x\n", "t4", "\xEF\xBB\xBF" "x"},               // not at the start
        {"\xEF\xBB" "abc\n", "t5", "\xEF\xBB" "abc"},                     // part of a mark is data
        {"\xEF" "abc\n", "t4", "\xEF" "abc"},
        {"\xEF\xBB", "t3", "\xEF\xBB_"},                                   // the input ends inside it
        {"\xEF\xBB\xBE" "x\n", "t4", "\xEF\xBB\xBE" "x"},
    });
    for (std::size_t piece : pieces) {
        reading in("\xEF\xBB\xBF" "5\n", piece);
        read_outcome last{};
        run_script(in.reader, "i", last);
        EXPECT_EQ(last.record, 1U) << "the mark belongs to record 1";
    }
}

// What an operation leaves unread on its last record: after a free-format read's last value
// anything but blanks, TABs and one comma, unless a slash comes first; after the fixed
// columns and in a skipped record anything but blanks and TABs, so that a separator line of a
// TAB is blank. Quoted from its first character that counts, without trailing blanks, at most 20
// characters.
TEST(RecordReader, UnreadRestOfTheLastRecord)
{
    struct rest_row { std::string input; std::string script; bool present; std::string quote; bool more; };
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const rest_row rows[] = {
        {"5\n", "i", false, "", false},
        {"5 x\n", "i", true, "x", false},
        {"5 , / any thing\n", "i", false, "", false},
        {"5\t,\t \n", "i", false, "", false},
        {"5,,\n", "i", true, ",", false},
        {"5 , x y  \n", "i", true, "x y", false},
        {"1 2 3\n", "i i", true, "3", false},
        {"1/ 2 3\n", "i i", false, "", false},                 // the slash ends the read
        {"'ab'cd\n", "t5", true, "cd", false},
        {"x y\n", "r0", true, "x y", false},                   // a read of no value: all of it
        {"5 " + letters + "   \n", "i", true, letters.substr(0, 20), true},
        {"5 " + letters.substr(0, 20) + "   \n", "i", true, letters.substr(0, 20), false},
        {"5 " + letters.substr(0, 10) + std::string(30, ' ') + "z\n", "i", true,
         letters.substr(0, 10) + std::string(10, ' '), true},
        {"5" + std::string(100000, ' ') + "x\n", "i", true, "x", false},
        {"ENDF/B-VII.1\n", "f", true, ".1", false},
        {"ENDF/B-VI" + std::string(20, ' ') + "\n", "f", false, "", false},
        {"ENDF/B-VI  \t\n", "f", false, "", false},
        {"ENDF/B-VI  \t x\t\n", "f", true, "x\t", false},
        {"  x, y  \n", "s", true, "x, y", false},
        {"   \n", "s", false, "", false},
        {"\t\n", "s", false, "", false},
        {" \t \t\n", "s", false, "", false},
        {"\tx\n", "s", true, "x", false},
        {"\n", "s", false, "", false},
        {" \f\v \t\f\n", "s", false, "", false},           // form feeds and vertical tabs
        {"ENDF/B-VI \f\n", "f", false, "", false},
        {"\fx\n", "s", true, "x", false},
    };
    for (const rest_row& r : rows) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("input \"" + shown_input(r.input) + "\", script \"" + r.script +
                         "\", pieces of " + std::to_string(piece));
            reading in(r.input, piece);
            read_outcome last{};
            run_script(in.reader, r.script, last);
            EXPECT_EQ(last.rest.present, r.present);
            EXPECT_EQ(std::string(last.rest.quoted()), r.quote);
            EXPECT_EQ(last.rest.more, r.more);
        }
    }
}

// A slash right after a text value with text right after it: the slash ended the value.
TEST(RecordReader, TextRightAfterASlash)
{
    struct slash_row { std::string input; std::string script; bool cut; std::string quote; };
    const slash_row rows[] = {
        {"1-H/H2O\n", "t9", true, "/H2O"},
        {"u235/300  \n", "t8", true, "/300"},
        {"'1-H'/H2O\n", "t9", true, "/H2O"},
        {"1-H-1 / hydrogen\n", "t9", false, ""},  // a comment after a blank
        {"1-H-1/ hydrogen\n", "t9", false, "/ hydrogen"},
        {"1-H-1/\thydrogen\n", "t9", false, "/\thydrogen"},
        {"1-H-1/\n", "t9", false, "/"},
        {"1-H-1,/x\n", "t9", false, ""},
        {"5/6\n", "i", true, "/6"},
    };
    for (const slash_row& r : rows) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("input \"" + shown_input(r.input) + "\", pieces of " + std::to_string(piece));
            reading in(r.input, piece);
            read_outcome last{};
            run_script(in.reader, r.script, last);
            EXPECT_FALSE(last.rest.present);
            EXPECT_EQ(last.rest.slash_text, r.cut);
            if (r.cut) {
                EXPECT_EQ(std::string(last.rest.quoted()), r.quote);
            }
        }
    }
}

// The record of a Ctrl-Z that ended the input, at the start of a record or inside one.
TEST(RecordReader, TheRecordOfTheCtrlZThatEndedTheInput)
{
    struct ctrl_z_row { std::string input; std::uint64_t record; };
    const ctrl_z_row rows[] = {
        {"a\n\x1a" "b\n", 2},
        {"a\nb\x1a\n", 2},
        {"a\n\n\r\x1a\n", 3},
        {"a\nb\n", 0},
    };
    for (const ctrl_z_row& r : rows) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("input \"" + shown_input(r.input) + "\", pieces of " + std::to_string(piece));
            reading in(r.input, piece);
            read_outcome last{};
            run_script(in.reader, "s;s;s", last);
            EXPECT_EQ(in.reader.ctrl_z_record(), r.record);
        }
    }
}

// A text value that loses a character other than a blank to its field's length.
TEST(RecordReader, TextCutToItsField)
{
    struct cut_row { std::string input; std::string script; bool cut; };
    const cut_row rows[] = {
        {"abcde\n", "t5", false},
        {"abcdef\n", "t5", true},
        {"'abc   '\n", "t5", false},                            // only blanks are lost
        {"'  abcd'\n", "t5", true},
        {"'" + std::string(300, ' ') + "x'\n", "t5", true},     // lost beyond the kept text
        {"'ab\tcd'\n", "t3", true},
        {"abcdef\n7\n", "t5;i", false},                         // each read on its own
        {"2*abcdef\n", "t5", true},
    };
    for (const cut_row& r : rows) {
        SCOPED_TRACE("input \"" + shown_input(r.input) + "\", script \"" + r.script + "\"");
        reading in(r.input, 3);
        read_outcome last{};
        run_script(in.reader, r.script, last);
        EXPECT_EQ(last.text_cut, r.cut);
    }
}

// Each element's note: the record of its value, or where the read left it unset (the comma,
// the r* of a null repeat, the slash), and whether it received a value ('+') or not ('-').
TEST(RecordReader, NoteOfEachElement)
{
    struct element_row { std::string input; std::string want; };
    const element_row rows[] = {
        {"1e10\n\n2 3\n", "1+ 3+ 3+"},
        {"1 /\n", "1+ 1- 1-"},
        {"\n\n/\n", "3- 3- 3-"},               // the slash's record, not the read's first
        {"2*5\n\n7\n", "1+ 1+ 3+"},
        {"1,,\n\n3\n", "1+ 1- 3+"},
        {"\n,\n\n,4\n", "2- 4- 4+"},            // each comma's record
        {"1 2*\n3\n", "1+ 1- 1-"},               // a null repeat
        {"2*,9\n", "1- 1- 1+"},
        {"1 2 3 /\n", "1+ 1+ 1+"},               // a slash after all values sets nothing
    };
    for (const element_row& r : rows) {
        SCOPED_TRACE("input \"" + shown_input(r.input) + "\"");
        for (const std::size_t piece : pieces) {
            reading in(r.input, piece);
            float values[3] = {};
            element_note notes[3] = {};
            const target targets[] = {real_target(values, notes)};
            EXPECT_EQ(in.reader.read_free(targets).status, read_status::filled);
            std::string got;
            for (const element_note& note : notes)
                got += (got.empty() ? "" : " ") + std::to_string(note.record) + (note.given ? "+" : "-");
            EXPECT_EQ(got, r.want) << "pieces of " << piece;
        }
    }
}

// The whole token of the value a read took last or failed on, at most 21 bytes of it, and
// the element the read was at when it ended.
TEST(RecordReader, TokenAndElementOfTheLastValue)
{
    struct token_row {
        std::string input;
        std::string script;  // the last read counts
        read_status status;
        std::string token;
        std::size_t element;
    };
    const token_row rows[] = {
        {"12x 100\n", "i i", read_status::invalid, "12x", 0},
        {"825 12x\n", "i i", read_status::invalid, "12x", 1},
        {"2*1.5\n", "i i", read_status::invalid, "2*1.5", 0},       // the repeat count too
        {"0*5 7\n", "i", read_status::invalid, "0*5", 0},            // a count of 0
        {"x*5,7\n", "i", read_status::invalid, "x*5", 0},            // a count that is no number
        {"'12' 3\n", "i", read_status::invalid, "'12'", 0},          // a quote for a number
        {"(1)/\n", "r2", read_status::invalid, "(1)", 0},
        {"1e10 2*'a'\n", "r3", read_status::invalid, "2*'a'", 1},
        {"0*abc\n", "t5", read_status::invalid, "0*abc", 0},         // a text's repeat count
        {"1 2 1e99\n", "r3", read_status::invalid, "1e99", 2},
        {"123456789012345678901234\n", "i", read_status::invalid, "123456789012345678901", 0},
        {"1e10 1e4\n", "r3", read_status::end_of_input, "1e4", 2},   // looking for the third
        {"7\n", "i;r3", read_status::end_of_input, "", 0},             // no record for the read
        {"12 ,\n", "i", read_status::filled, "12", 1},
        {"2*12\n", "i", read_status::filled, "2*12", 1},
        {"2*3*5\n", "i i", read_status::invalid, "2*3*5", 0},        // each asterisk once
        {"ab*c 1\n", "t5", read_status::filled, "ab*c", 1},          // one in a text
        {",\n", "i", read_status::filled, "", 1},                    // a null takes no token
        {"'abc'\n", "t5", read_status::filled, "", 1},               // nor a delimited value
    };
    for (const token_row& r : rows) {
        SCOPED_TRACE("input \"" + shown_input(r.input) + "\", script \"" + r.script + "\"");
        for (const std::size_t piece : pieces) {
            reading in(r.input, piece);
            read_outcome last{};
            run_script(in.reader, r.script, last);
            EXPECT_EQ(last.status, r.status);
            EXPECT_EQ(std::string(in.reader.value_token()), r.token) << "pieces of " << piece;
            EXPECT_EQ(in.reader.element(), r.element) << "pieces of " << piece;
        }
    }
}

// The two bytes of a UTF-16 byte order mark are noted and stay data; a UTF-8 one is skipped.
TEST(RecordReader, AUtf16ByteOrderMarkIsNotedAndKept)
{
    struct mark_row { std::string input; bool utf16; std::string value; };
    const mark_row rows[] = {
        {"\xFF\xFE" "ab\n", true, "\xFF\xFE" "ab"},
        {"\xFE\xFF" "ab\n", true, "\xFE\xFF" "ab"},
        {"\xFF" "ab\n", false, "\xFF" "ab"},
        {"\xFE\xFE" "a\n", false, "\xFE\xFE" "a"},
        {"a\xFF\xFE\n", false, "a\xFF\xFE"},                    // only at the very start
        {"\xEF\xBB\xBF" "ab\n", false, "ab"},
        {"\xFF\xFE", true, "\xFF\xFE"},                          // nothing after the mark
    };
    for (const mark_row& r : rows) {
        SCOPED_TRACE("input \"" + shown_input(r.input) + "\"");
        for (const std::size_t piece : pieces) {
            for (const bool asked_first : {true, false}) {
                reading in(r.input, piece);
                if (asked_first) {
                    EXPECT_EQ(in.reader.begins_with_utf16_mark(), r.utf16);
                }
                std::string field(4, '#');
                const target targets[] = {text_target(field)};
                EXPECT_EQ(in.reader.read_free(targets).status, read_status::filled);
                EXPECT_EQ(in.reader.begins_with_utf16_mark(), r.utf16);
                field.resize(std::min(field.find(' '), field.size()));
                EXPECT_EQ(field, r.value) << "pieces of " << piece;
            }
        }
    }
}

// After the end marker: the first later record that begins with EOF once blanks and TABs are
// passed, or 0.
TEST(RecordReader, TheNextEndMarkerRecord)
{
    struct marker_row { std::string input; std::uint64_t want; };
    const marker_row rows[] = {
        {"EOF\nnotes\nmore\n", 0},
        {"EOF\n125\nEOF\n", 3},
        {"EOF\n\n \t EOFAB\nEOF\n", 3},
        {"EOF\nEO\neof\n'EOF'\nxEOF\n", 0},
        {"EOF\r\n1\r\nEOF", 3},
        {"EOF\nx\x1a\nEOF\n", 3},            // a Ctrl-Z is passed over
        {"EOF\n\x1a" "EOF\n", 2},
        {"EOF\x1a\r\n125\r\nEOF\r\n", 3},  // one that ended the reading too
        {"EOF", 0},
    };
    for (const marker_row& r : rows) {
        SCOPED_TRACE("input \"" + shown_input(r.input) + "\"");
        for (const std::size_t piece : pieces) {
            reading in(r.input, piece);
            std::string key(5, ' ');
            const target targets[] = {text_target(key)};
            EXPECT_EQ(in.reader.read_free(targets).status, read_status::filled);
            EXPECT_EQ(in.reader.next_end_marker_record(), r.want) << "pieces of " << piece;
        }
    }
}

// Hands out its bytes, then fails with EIO.
class failing_source final : public byte_source {
public:
    explicit failing_source(std::string_view bytes) : bytes_(bytes) {}
    piece next_piece() override
    {
        if (!bytes_.empty()) {
            const std::string_view all = bytes_;
            bytes_ = {};
            return {piece_status::bytes, {all.data(), all.size()}, 0};
        }
        return {piece_status::error, {}, EIO};
    }

private:
    std::string_view bytes_;
};

TEST(RecordReader, AFailingInputIsAReadError)
{
    failing_source source("");
    record_reader reader(source);
    const read_outcome outcome = reader.skip_record();
    EXPECT_EQ(outcome.status, read_status::read_error);
    EXPECT_EQ(outcome.error, EIO);
}

TEST(RecordReader, AReadErrorInsideTheLastRecordUndoesItsRead)
{
    failing_source source("7 8");
    record_reader reader(source);
    std::int32_t value = 0;
    const target targets[] = {integer_target(value)};
    const read_outcome outcome = reader.read_free(targets);
    EXPECT_EQ(outcome.status, read_status::read_error);
    EXPECT_EQ(outcome.error, EIO);
}

TEST(RecordReader, AReadErrorAfterCompleteRecords)
{
    failing_source source("7\n");
    record_reader reader(source);
    std::int32_t value = 0;
    const target targets[] = {integer_target(value)};
    EXPECT_EQ(reader.read_free(targets).status, read_status::filled);
    EXPECT_EQ(value, 7);
    const read_outcome outcome = reader.read_free(targets);
    EXPECT_EQ(outcome.status, read_status::read_error);
    EXPECT_EQ(outcome.error, EIO);
}

// The entry points turn the outcomes into diagnostics for unit 5 with one location line.
class ReadEntryDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ReadEntryDeathTest, AnInvalidValueRaises41WithItsRecord)
{
    memory_source source("\n\n 12 x\n");
    record_reader reader(source);
    std::int32_t a = 0;
    std::int32_t b = 0;
    EXPECT_EXIT(read_values(reader, {integer_target(a), integer_target(b)}, call_site{4321}),
                ::testing::ExitedWithCode(8),
                test::exact_lines({"An invalid value was detected in a READ statement "
                                   "(record=3, unit= 5).",
                                   " Error occurs at or near line 4321 of njdeck"}));
}

TEST_F(ReadEntryDeathTest, TheEndOfTheInputRaises21)
{
    const std::string endfile = test::exact_lines(
        {"An endfile record was detected in a READ statement (unit= 5).",
         " Error occurs at or near line 77 of njdeck"});
    std::int32_t value = 0;
    std::string field(10, ' ');
    memory_source free_input("\n\n");
    record_reader free_reader(free_input);
    EXPECT_EXIT(read_values(free_reader, {integer_target(value)}, call_site{77}),
                ::testing::ExitedWithCode(12), endfile);
    memory_source fixed_input("");
    record_reader fixed_reader(fixed_input);
    EXPECT_EXIT(read_columns(fixed_reader, field, call_site{77}), ::testing::ExitedWithCode(12),
                endfile);
    memory_source skip_input("");
    record_reader skip_reader(skip_input);
    EXPECT_EXIT(skip_record(skip_reader, call_site{77}), ::testing::ExitedWithCode(12), endfile);
}

TEST_F(ReadEntryDeathTest, AFailingInputRaises22ForTheReadCall)
{
    std::string message = std::strerror(EIO);
    for (char& c : message)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string detail = "system call=read, errno=" + std::to_string(EIO) +
                               ", system message=\"" + message + "\"";
    failing_source source("");
    record_reader reader(source);
    EXPECT_EXIT(skip_record(reader, call_site{55}), ::testing::ExitedWithCode(12),
                test::exact_lines({"An I/O error was detected (" + detail + ", unit= 5).",
                                   " Error occurs at or near line 55 of njdeck"}));
}

TEST(ReadEntry, ValuesThatConvertAreReturned)
{
    memory_source source("425 400\nENDF/B-VI\n10\n\n");
    record_reader reader(source);
    std::int32_t matn = 0;
    std::int32_t matg = 0;
    std::string srctag(10, '#');
    std::int32_t count = 0;
    read_values(reader, {integer_target(matn), integer_target(matg)});
    read_columns(reader, srctag);
    read_values(reader, {integer_target(count)});
    skip_record(reader);
    EXPECT_EQ(matn, 425);
    EXPECT_EQ(matg, 400);
    EXPECT_EQ(srctag, "ENDF/B-VI ");
    EXPECT_EQ(count, 10);
}

}  // namespace
}  // namespace njdeck
