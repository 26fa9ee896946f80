// The byte classes of the record reader: the separators that end a free-format token, and
// the bytes that end a run of bytes the reader takes as they stand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace njdeck {

using byte_set = std::array<bool, 256>;

constexpr byte_set set_of(std::string_view bytes)
{
    byte_set set{};
    for (const char c : bytes)
        set.at(static_cast<unsigned char>(c)) = true;
    return set;
}

// The bytes that next_byte looks at or that peek ends a record at, and with them those that
// end a run of a token's bytes: those that end a token, and the asterisk of a repeat count.
inline constexpr byte_set ends_plain_column_run = set_of("\n\r\x1a");
inline constexpr byte_set ends_plain_token_run = set_of(" \t,/*\n\r\x1a");
// The separators that end a free-format token, besides the record's end.
inline constexpr byte_set token_separators = set_of(" \t,/");

// The bytes at the start of from, at most most of them, before the first of the set.
inline std::string_view bytes_before(const byte_set& ends, std::span<const char> from, std::size_t most)
{
    const std::span<const char> bytes = from.first(std::min(most, from.size()));
    const auto end = std::find_if(bytes.begin(), bytes.end(),
                                  [&ends](char c) { return ends[static_cast<unsigned char>(c)]; });
    return {bytes.data(), static_cast<std::size_t>(end - bytes.begin())};
}

}  // namespace njdeck
