// Deck production: one complete material block becomes one deck file. Preparing the deck's
// fields, which a real and a dry run both do, is apart from writing it.
#pragma once

#include "deck/block_observer.h"
#include "deck/deck_names.h"
#include "deck/material_block.h"
#include "deck/template_parse.h"
#include "recio/deck_writer.h"

#include <array>
#include <span>
#include <string_view>

namespace njdeck {

// A block's deck as it is about to be written: its file name and the text of each field,
// left-justified and cut to its trimmed length. The texts are views into the block and into
// the deck's own number texts, so a prepared deck is neither copied nor moved, and the block
// must outlive it.
class prepared_deck {
public:
    // Left-justifies matlabel, srctag and mxname in place.
    explicit prepared_deck(material_block& block);
    prepared_deck(const prepared_deck&) = delete;
    prepared_deck& operator=(const prepared_deck&) = delete;

    const text_field<deck_name_chars>& name() const { return name_; }
    std::string_view operator[](template_field f) const { return text_.at(index(f)); }
    std::span<const float> sigz() const { return sigz_; }

private:
    static std::size_t index(template_field f) { return static_cast<std::size_t>(f); }

    text_field<deck_name_chars> name_;
    std::array<text_field<number_text_digits + 1>, 3> numbers_;
    std::array<std::string_view, field_count> text_;
    std::span<const float> sigz_;
};

// Prepares the block's deck and writes it into the file of its name through the run's
// writer, then closes it and tells the observer that it is written. Stop signals are held
// from the open until then, so that the tally of a run stopped meanwhile counts the deck it
// let finish. Failures of the deck file end the process. A deck the writer refuses (see
// deck_writer::guard_for_njoy) is not written, and the observer hears nothing of it.
void make_deck(material_block& block, deck_writer& writer, block_observer& observer);

// Prepares the block's deck as make_deck does and checks its file name (a refused name
// raises 102), but touches no file: the deck of a dry run. The observer is told why --njoy
// would not write it, from a look at what the name holds.
void make_deck_dry(material_block& block, block_observer& observer);

}  // namespace njdeck
