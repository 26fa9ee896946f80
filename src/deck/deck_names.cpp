// A deck's file name, and the table of deck names written in a checked run.
#include "deck/deck_names.h"

#include "text/text_field.h"

#include <algorithm>
#include <cassert>
#include <numeric>

namespace njdeck {
namespace {

// The name's bytes and its length as one number: a name has at most seven bytes.
std::uint64_t packed(std::string_view name)
{
    return std::accumulate(name.begin(), name.end(), std::uint64_t{name.size()},
                           [](std::uint64_t value, char c) {
                               return value << 8 | static_cast<unsigned char>(c);
                           });
}
static_assert(deck_name_table::most_name_chars < sizeof(std::uint64_t));

}  // namespace

static_assert(decltype(material_block::matkey)::size() + deck_suffix.size() <= deck_name_chars);

text_field<deck_name_chars> deck_file_name(std::string_view matkey)
{
    assert(matkey.size() == decltype(material_block::matkey)::size());
    const std::string_view key = stripped(matkey);
    text_field<deck_name_chars> name;
    const auto suffix_at = std::copy(key.begin(), key.end(), name.chars.begin());
    std::copy(deck_suffix.begin(), deck_suffix.end(), suffix_at);
    return name;
}

bool deck_name_table::contains(std::string_view name) const
{
    return !name.empty() && name.size() <= most_name_chars && names_.find(packed(name)) != nullptr;
}

bool deck_name_table::insert(std::string_view name)
{
    assert(!name.empty() && name.size() <= most_name_chars);
    return !names_.insert({packed(name)}).added;
}

}  // namespace njdeck
