// What the first bytes of a file say of it when it is compressed data or an archive, which
// njdeck reads neither as a material list nor as a tape: the one table of magic bytes for
// both.
#pragma once

#include <array>
#include <string_view>

namespace njdeck {

struct compressed_format {
    std::string_view magic;   // the bytes it begins with
    std::string_view kind;    // "gzip data", "a zip archive"
    std::string_view unpack;  // the program that unpacks it
};

inline constexpr std::array<compressed_format, 6> compressed_formats = {{
    {"\x1F\x8B", "gzip data", "gunzip"},
    {"BZh", "bzip2 data", "bunzip2"},
    {"\xFD" "7zXZ", "xz data", "unxz"},
    {"\x28\xB5\x2F\xFD", "zstd data", "unzstd"},
    {"PK\x03\x04", "a zip archive", "unzip"},
    {"7z\xBC\xAF", "a 7z archive", "7z"},
}};

// The format whose magic bytes the text begins with; none for any other text.
constexpr const compressed_format* compressed_format_of(std::string_view start)
{
    for (const compressed_format& format : compressed_formats)
        if (start.starts_with(format.magic))
            return &format;
    return nullptr;
}

// The most bytes a magic of the table takes.
inline constexpr std::size_t longest_magic = 6;

}  // namespace njdeck
