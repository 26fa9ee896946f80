// The words of build.ninja and of the per-deck job's command line.
#include "runner/shell_words.h"

#include <algorithm>

namespace njdeck {

bool is_plain_file_key(std::string_view key)
{
    const bool control = std::any_of(key.begin(), key.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    return !key.empty() && !control && key.find('/') == std::string_view::npos &&
           key.front() != '-' && key.front() != '.';
}

bool ninja_can_hold(std::string_view text)
{
    return text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool plan_can_hold(std::string_view text)
{
    return ninja_can_hold(text) && text.find('|') == std::string_view::npos;
}

void put_ninja_path(std::string& out, std::string_view path)
{
    for (const char c : path) {
        if (c == '$' || c == ' ' || c == ':')
            out += '$';
        out += c;
    }
}

void put_ninja_value(std::string& out, std::string_view value)
{
    for (const char c : value) {
        if (c == '$')
            out += '$';
        out += c;
    }
}

void put_shell_word(std::string& out, std::string_view word)
{
    out += '\'';
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
}

}  // namespace njdeck
