#!/usr/bin/env python3
"""The decks of the njoy tests: material blocks that njdeck turns into decks for NJOY2016.

Every block is for the hydrogen tapes (MAT 125 neutron, MAT 100 photo-atomic). Each field is
the record's text exactly as it stands in the material list. Run alone, this prints the deck
names, one a line; CMake makes a test njoy.<name> of each.

The first group holds every shape the deck can take, and each of them must run all 13 module
runs of NJOY and leave the tapes the deck asks for. The lengths_<n> decks have a source tag of
n characters and a label and MATXS name of n characters as far as their fields go (9 and 8);
between them they also cover the sigma-zero counts 1, 2, 7 and 10, the value forms the deck
writes, and the forms of key that give a deck name.

The second group holds the decks that show what NJOY does with what a --check warning is
about: each names the warning it draws (a piece of its text) and, where NJOY does not run the
deck to its end, the module run that stops and the message NJOY itself gives there. Messages
of the Fortran run-time library or the C library are not checked (another build of NJOY gives
other ones); the manual's WARNINGS quote what was seen.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Deck:
    name: str
    deck: str  # the deck file njdeck writes, from the folder it runs in
    key: str
    label: str = "1-H-1"
    tag: str = "ENDF/B-VI"
    values: str = "1e10"
    count: str = ""  # the sigma-zero count record; "" is the number of values
    mxname: str = "h1"
    mats: str = "125 100"
    warning: str = ""  # a piece of the text of the --check warning the block draws
    stops: str = ""  # the module run NJOY stops in, the first of its name ("": all 13 run)
    message: str = ""  # NJOY's own message where it stops

    def material_list(self) -> str:
        count = self.count or str(len(self.values.split()))
        records = [self.key, self.label, self.mats, self.tag, count, self.values, self.mxname]
        return "\n".join(records) + "\n\nEOF\n"


DECKS = [
    # Every shape, all of it run by NJOY.
    Deck("lengths_0", "a.nji", key="a",
         label="H", tag="", mxname="h"),
    Deck("lengths_1", "125.nji", key="125",
         label="H", tag="/", mxname="1"),
    Deck("lengths_2", "abcde.nji", key="abcde",
         label="H1", tag="/B", mxname="h1", values="1e10 1e5"),
    Deck("lengths_3", "12.nji", key="'  12 '",
         label="'H 1'", tag="E B", mxname="'h 1'"),
    # The largest value the field holds.
    Deck("lengths_4", "4 25.nji", key="'4 25'",
         label="H-01", tag="E/B6", mxname="h001", values="3.4e38"),
    Deck("lengths_5", "dk/1.nji", key="'dk/1'",
         label="1-H-1", tag="E/B 6", mxname="'h 1 a'"),
    Deck("lengths_6", "eof.nji", key="eof",
         label="'1 H 01'", tag="ENDF/6", mxname="h1300k"),
    Deck("lengths_7", "../up.nji", key="'../up'",
         label="'H-1 300'", tag="ENDF B7", mxname="'h1 300k'"),
    Deck("lengths_8", "a\\b.nji", key="a\\b",
         label="H-1-300K", tag="ENDF/B 8", mxname="'h 1 300k'"),
    Deck("lengths_9", "q 1.nji", key='"q 1"',
         label="'1-H-1 300'", tag="ENDF/B-VI", mxname="hydrogen",
         values="1e10 1e5 1e4 1e3 100 10 1"),
    # Values that round down, up and up into the next power of ten, negative exponents and
    # the smallest value the field holds (1.E-45).
    Deck("lengths_10", "abcde.nji", key="abcdefgh",
         label="1-H-1-300", tag="ENDF/B VI8", mxname="h1endf6x",
         values="1e10 1.4e5 2.6e4 9.6e3 1e3 96 0.96 1e-20 2e-44 1.41e-45"),

    # What NJOY does with what the warnings are about.
    Deck("count_zero", "125.nji", key="125", count="0", values="",
         warning="so purr and groupr get no sigma-zero value", stops="groupr"),
    Deck("count_negative", "125.nji", key="125", count="-1", values="",
         warning="so purr and groupr get no sigma-zero value", stops="groupr"),
    # Runs to its end; the tape check finds 1.E+10 where the deck has 1.E+09.
    Deck("first_value_below", "125.nji", key="125", values="1e9 1e5",
         warning="groupr always takes the first value as 1.E+10"),
    # Runs to its end; the tape check finds the identification cut to 16 characters.
    Deck("long_mxname", "125.nji", key="125", mxname="h1-300k",
         warning="NJOY cuts the MATXS identification to 16 characters"),
    Deck("value_asterisks", "125.nji", key="125", values="1e10 -1",
         warning="is written as '******'", stops="purr"),
    Deck("value_inf", "125.nji", key="125", values="1e10 inf",
         warning="is written as 'Inf'", stops="matxsr"),
    Deck("value_nan", "125.nji", key="125", values="1e10 nan",
         warning="is written as 'NaN'", stops="matxsr"),
    # Runs to its end.
    Deck("value_zero", "125.nji", key="125", values="1e10 0",
         warning="is written as '0.E+00'"),
    # An apostrophe in each quoted field, written twice in the deck: NJOY reads each pair as
    # one and runs to its end; the tape checks find the apostrophes in the ACE title and the
    # MATXS name.
    Deck("apostrophes", "125.nji", key="125", label="1-H'1", tag="EN'DF", mxname="h'1",
         warning="holds an apostrophe, which the deck writes twice"),
    Deck("mat_asterisks", "125.nji", key="125", mats="12500 100",
         warning="material number 12500 is outside 1 to 9999", stops="moder"),
    Deck("mat_zero", "125.nji", key="125", mats="0 100",
         warning="material number 0 is outside 1 to 9999", stops="moder",
         message="not on tape  20"),
    Deck("mat_negative", "125.nji", key="125", mats="-125 100",
         warning="material number -125 is outside 1 to 9999", stops="moder",
         message="endf materials must be in ascending order"),
    # Run to their end; the tape checks find in tape 31 the values as the deck writes them
    # (3.E+01 for 28), the deck's titles in the ACE file with the slash, comment sign or
    # commas of the tag, and the label and MATXS name as the slash cut them.
    Deck("value_rounded", "125.nji", key="125", values="1e10 1.5e4 28",
         warning="which the deck's one-digit form makes another value"),
    Deck("exponents", "125.nji", key="125", values="10 5 4 3 2 1",
         warning="which look like exponents of ten"),
    Deck("tag_slash", "125.nji", key="125", tag="JEFF-3.3/",
         warning="holds a slash at its end"),
    Deck("tag_comment", "125.nji", key="125", tag="JEFF-3.3 #",
         warning="holds the comment sign #"),
    Deck("tag_commas", "125.nji", key="125", tag="JEFF-3.3,,",
         warning="holds a comma"),
    Deck("text_slash", "125.nji", key="125", label="1-H/H2O", mxname="h1/h2o",
         warning="ends at the slash of"),
    Deck("label_z", "125.nji", key="125", label="2-H-1",
         warning="the label's Z is wrong"),
    Deck("hidden_deck", "..nji", key=".",
         warning="which begins with a dot"),
]

BY_NAME = {deck.name: deck for deck in DECKS}
assert len(BY_NAME) == len(DECKS), "two decks have the same name"

if __name__ == "__main__":
    print("\n".join(deck.name for deck in DECKS))
