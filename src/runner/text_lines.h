// The lines of a text and the fields and words of a line, for the runner's own files, the
// output of the programs it runs and NJOY's terminal output, and the runner's own lines on
// standard error.
#pragma once

#include "report/line_output.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace njdeck {

// The first line of text, without its line feed, taken off the text.
inline std::string_view take_line(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The first line of the text without its line feed; the whole text when it holds none.
inline std::string_view first_line(std::string_view text) { return take_line(text); }

// Each line of the text in turn, without its line feed; the function returns false to stop.
template <typename F>
void each_line(std::string_view text, F&& f)
{
    while (!text.empty())
        if (!f(take_line(text)))
            return;
}

// The fields of a line between separators, empty ones too: a line with n separators has
// n + 1 fields, and an empty line one empty field.
inline std::vector<std::string_view> fields_of(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find(separator, start)) != std::string_view::npos;
         start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The words of a line: the runs of characters between blanks, TABs and line ends.
inline std::vector<std::string_view> words_of(std::string_view line)
{
    constexpr std::string_view separators = " \t\r\n";
    std::vector<std::string_view> words;
    for (;;) {
        const std::size_t start = line.find_first_not_of(separators);
        if (start == std::string_view::npos)
            return words;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(separators), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

// A word of lower-case ASCII letters, as NJOY's module names are.
constexpr bool is_lower_word(std::string_view word)
{
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// One line on standard error; a write that fails leaves nothing else to tell it on.
inline void say(std::string_view line) { static_cast<void>(write_line(STDERR_FILENO, line)); }

}  // namespace njdeck
