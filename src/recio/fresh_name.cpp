// The names of the files of its own: a prefix, the deck's name, random characters, a suffix.
#include "recio/fresh_name.h"

#include <algorithm>
#include <cstdint>

namespace njdeck::deck_file {
namespace {

// Builds a temporary file name around a deck's leaf name and takes such a name apart again. Both
// directions share these constants, so changing one also changes which existing strays are
// recognised.
constexpr std::string_view fresh_prefix = ".";
constexpr std::string_view fresh_suffix = ".njdeck-tmp";
constexpr std::size_t random_chars = 12;
constexpr std::string_view random_alphabet = "abcdefghijklmnopqrstuvwxyz012345";
static_assert(random_alphabet.size() == 32);

// One random character: a counter through splitmix64, seeded once per run.
char random_char(run_state& run)
{
    if (!run.random_seeded) {
        run.random = sys::random_seed();
        run.random_seeded = true;
    }
    std::uint64_t z = (run.random += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    z ^= z >> 31U;
    // The size of 32 divides 2^64, so the remainder favours no character.
    return random_alphabet[z % random_alphabet.size()];
}

}  // namespace

bool name_fresh_file(std::string_view leaf, run_state& run, char (&fresh)[NAME_MAX + 1])
{
    // The extra 1 is the dot after the leaf; the terminator has its own place in fresh, which
    // stays untouched on failure.
    if (fresh_prefix.size() + leaf.size() + 1 + random_chars + fresh_suffix.size() > NAME_MAX)
        return false;
    char* at = std::copy(fresh_prefix.begin(), fresh_prefix.end(), fresh);
    at = std::copy(leaf.begin(), leaf.end(), at);
    *at++ = '.';
    for (std::size_t i = 0; i < random_chars; ++i)
        *at++ = random_char(run);
    at = std::copy(fresh_suffix.begin(), fresh_suffix.end(), at);
    *at = '\0';
    return true;
}

std::string_view deck_of_stray(std::string_view name)
{
    if (!name.starts_with(fresh_prefix) || !name.ends_with(fresh_suffix))
        return {};
    name.remove_prefix(fresh_prefix.size());
    name.remove_suffix(fresh_suffix.size());
    // Counting from the end lets the leaf hold dots: "my.deck.abcdefghijkl" has its dot at 20 - 12
    // - 1 = 7, leaving "my.deck". Without a random part the name stays whole.
    if (name.size() > random_chars + 1 && name[name.size() - random_chars - 1] == '.' &&
        name.substr(name.size() - random_chars).find_first_not_of(random_alphabet) ==
            std::string_view::npos)
        name.remove_suffix(random_chars + 1);
    return name;
}

}  // namespace njdeck::deck_file
