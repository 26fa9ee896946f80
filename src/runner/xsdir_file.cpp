// lib/xsdir.
#include "runner/xsdir_file.h"

#include "text/text_lines.h"

#include <cstdio>
#include <set>
#include <vector>

namespace njdeck {
namespace {

constexpr std::string_view continuation = " +";

std::string awr_line(int za, std::string_view awr)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%7d ", za);
    return std::string(text, static_cast<std::size_t>(length)) + std::string(awr) + "\n";
}

}  // namespace

std::string continued_line(std::string_view line)
{
    if (line.size() <= xsdir_columns)
        return std::string(line) + "\n";
    const std::vector<std::string_view> words = words_of(line, " ");
    if (words.empty())
        return "\n";
    // The line's leading blanks stay: they right-justify its ZAID. A word goes on the current
    // line when all the rest fits there, or when it fits with the " +" after it.
    std::string current(line.substr(0, line.find_first_not_of(' ')));
    current += words.front();
    std::size_t rest = 0;
    for (std::size_t i = 1; i < words.size(); ++i)
        rest += 1 + words[i].size();
    std::string out;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t added = 1 + words[i].size();
        if (current.size() + rest > xsdir_columns &&
            current.size() + added + continuation.size() > xsdir_columns) {
            out += current + std::string(continuation) + "\n";
            current = words[i];
        } else {
            current += ' ';
            current += words[i];
        }
        rest -= added;
    }
    return out + current + "\n";
}

std::string xsdir_text(std::span<const xsdir_entry> entries)
{
    std::string out = "atomic weight ratios\n";
    std::set<int> written;
    for (const xsdir_entry& entry : entries)
        if (written.insert(entry.za).second)
            out += awr_line(entry.za, entry.awr);
    out += "directory\n";
    for (const xsdir_entry& entry : entries)
        out += continued_line(entry.directory_line);
    return out;
}

}  // namespace njdeck
