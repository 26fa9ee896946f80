// The lines of a text and the fields and words of a line: where a line ends (a last line
// with no line feed, a CR LF end, a buffer that ends inside a line) and which empty fields
// and words count; a field read as one number only when the whole field is the number.
#include "text/text_lines.h"
#include "text/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace njdeck {
namespace {

using views = std::vector<std::string_view>;

views lines_of(std::string_view text)
{
    views lines;
    each_line(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// A buffer read from a file or a pipe: its whole lines, and the unfinished rest it keeps.
TEST(TextLines, WholeLinesLeaveTheUnfinishedRest)
{
    std::string_view text = "a\r\n\nb c";
    EXPECT_EQ(take_whole_line(text), "a\r");
    EXPECT_EQ(take_whole_line(text), "");
    EXPECT_EQ(take_whole_line(text), std::nullopt);
    EXPECT_EQ(text, "b c");
    EXPECT_EQ(without_cr("a\r"), "a");
    EXPECT_EQ(without_cr("a\r\r"), "a\r");
    EXPECT_EQ(without_cr("\ra"), "\ra");
}

// A text read whole: its last line need not end in a line feed, and a final line feed opens
// no empty line.
TEST(TextLines, EachLineAndTheFirst)
{
    EXPECT_EQ(lines_of("a\n\nb"), (views{"a", "", "b"}));
    EXPECT_EQ(lines_of("a\nb\n"), (views{"a", "b"}));
    EXPECT_EQ(lines_of("\n"), views{""});
    EXPECT_TRUE(lines_of("").empty());
    EXPECT_EQ(first_line("a b\nc\n"), "a b");
    EXPECT_EQ(first_line("a b"), "a b");
    EXPECT_EQ(first_line("\nc"), "");
}

// The plan, the manifests, the hash cache and Slurm's lines count their fields: an empty one
// at either end is still a field. Words are never empty.
TEST(TextLines, EveryFieldAndEveryWord)
{
    struct row {
        std::string_view line;
        char separator;
        views want;
    };
    for (const row& r : {row{"a\tb", '\t', {"a", "b"}}, row{"", '\t', {""}},
                         row{"a\t", '\t', {"a", ""}}, row{"\t\t", '\t', {"", "", ""}},
                         row{"a b\tc", '|', {"a b\tc"}}, row{"12|0|X", '|', {"12", "0", "X"}}}) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(fields_of(r.line, r.separator), r.want);
    }
    EXPECT_EQ(words_of(" a\tb  c\r\n"), (views{"a", "b", "c"}));
    EXPECT_EQ(words_of(" a\tb  c", " "), (views{"a\tb", "c"}));
    EXPECT_TRUE(words_of(" \t ").empty());
}

// A name and its value, a job and its task: the cut is at the first separator, the rest keeps
// any later one, and either part may be empty; a text without one has no halves.
TEST(TextLines, SplitAtTheFirstSeparator)
{
    struct row {
        std::string_view text;
        std::optional<views> want;  // before, after
    };
    for (const row& r : {row{"class\tok", views{"class", "ok"}},
                         row{"njoy_object\tab\t/lib/x", views{"njoy_object", "ab\t/lib/x"}},
                         row{"\tok", views{"", "ok"}}, row{"class\t", views{"class", ""}},
                         row{"\t", views{"", ""}}, row{"class ok", std::nullopt},
                         row{"", std::nullopt}}) {
        SCOPED_TRACE(r.text);
        const std::optional<text_halves> got = split_at(r.text, '\t');
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (got) {
            EXPECT_EQ((views{got->before, got->after}), *r.want);
        }
    }
}

TEST(TextLines, AFieldIsANumberOnlyWhenTheWholeFieldIsOne)
{
    EXPECT_EQ(whole_number_of<long>("-12"), -12);
    EXPECT_EQ(whole_number_of<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(whole_number_of<double>("2.5e-8"), 2.5e-8);
    for (const std::string_view refused : {"", "12x", " 12", "12 ", "+12", "1.5"})
        EXPECT_EQ(whole_number_of<long>(refused), std::nullopt) << '"' << refused << '"';
    EXPECT_EQ(whole_number_of<std::uint64_t>("-1"), std::nullopt);
    EXPECT_EQ(whole_number_of<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace njdeck
