// Deck production: the deck file name derived from the key.
#include "deck/make_deck.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace njdeck {
namespace {

using test::blanks;

TEST(DeckFileName, TheKeyWithoutOuterBlanksThenNji)
{
    struct row { std::string matkey; std::string want; };
    const row rows[] = {
        {blanks("425__"), blanks("425.nji___")},
        {blanks("__425"), blanks("425.nji___")},
        {blanks("_425_"), blanks("425.nji___")},
        {blanks("4_25_"), blanks("4_25.nji__")},    // an inner blank stays
        {blanks("_4_25"), blanks("4_25.nji__")},
        {"abcde", blanks("abcde.nji_")},            // five characters: a name of nine
        {blanks("a____"), blanks("a.nji_____")},
        {blanks("Ab_c_"), blanks("Ab_c.nji__")},
        {blanks("_____"), blanks(".nji______")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("key \"" + r.matkey + "\"");
        EXPECT_EQ(deck_file_name(r.matkey).view(), r.want);
    }
}

}  // namespace
}  // namespace njdeck
