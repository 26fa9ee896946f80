// The lines of a text and the fields and words of a line: views into the text, cut at line
// feeds, at a separator or at white space. Nothing here allocates but fields_of and words_of,
// which hand back a vector of views.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace njdeck {

// The first whole line of the text (one ended by a line feed), without its line feed, taken
// off the text with it; none, and the text left as it is, when the text holds no line feed.
constexpr std::optional<std::string_view> take_whole_line(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// The first line of the text, without its line feed, taken off the text; the last line of a
// text need not end in a line feed.
constexpr std::string_view take_line(std::string_view& text)
{
    if (const std::optional<std::string_view> line = take_whole_line(text))
        return *line;
    const std::string_view last = text;
    text = {};
    return last;
}

// The first line of the text without its line feed; the whole text when it holds none.
constexpr std::string_view first_line(std::string_view text) { return take_line(text); }

// Each line of the text in turn, without its line feed; the function returns false to stop.
// A text that ends in a line feed has no empty line after it.
template <typename F>
void each_line(std::string_view text, F&& f)
{
    while (!text.empty())
        if (!f(take_line(text)))
            return;
}

// The line without the CR of a CR LF line end.
constexpr std::string_view without_cr(std::string_view line)
{
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// A text cut in two at a separator, which belongs to neither part.
struct text_halves {
    std::string_view before;
    std::string_view after;
};

// The text cut at its first separator; none when the text holds no separator.
constexpr std::optional<text_halves> split_at(std::string_view text, char separator)
{
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    return text_halves{text.substr(0, at), text.substr(at + 1)};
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

inline constexpr std::string_view white_space = " \t\r\n";

// The words of a line: the runs of characters between separators (blanks, TABs and line ends
// unless told).
inline std::vector<std::string_view> words_of(std::string_view line,
                                              std::string_view separators = white_space)
{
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

}  // namespace njdeck
