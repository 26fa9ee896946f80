// A field read as one number: the whole field, in from_chars' form (no blanks, no plus sign),
// or nothing. For the runner's own files and the tools' output, where a field that holds more
// than its number is not of the form.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace njdeck {

template <typename number>
std::optional<number> whole_number_of(std::string_view field)
{
    number value{};
    const char* const end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace njdeck
