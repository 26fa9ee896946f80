#!/usr/bin/env python3
"""Writes the golden decks of the end-to-end cases.

The deck lines are typed in here from the written deck layout, independently of the
program's own template, and every block's fields are worked out by hand from the case's
stdin. Run it from anywhere after changing a deck below, then review the diff of the
goldens before committing them:

    python3 tests/e2e/derive_decks.py
"""

import pathlib

CASES = pathlib.Path(__file__).resolve().parent / "cases"

# One entry per deck line. {sigz} stands for the sigma-zero list line(s), {be} for the
# beryllium group lines.
LINES = [
    "moder / Extract/convert neutron evaluated data",
    "1 -21",
    "'{label} from KESTAE-2.1'/",
    "20 {matn}",
    "0/",
    "moder / Extract/convert photo-atomic data",
    "1 -41",
    "'{label} from KESTAE photo-atomic'/",
    "40 {matg}",
    "0/",
    "reconr / Reconstruct XS for neutrons",
    "-21 -22",
    "'KESTA-2.1 PENDF for {label}'/",
    "{matn} 2/",
    "0.001 0. 0.003/",
    "'KESTA-2.1: {label} from {tag}'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "0/",
    "broadr / Doppler broaden XS",
    "-21 -22 -23",
    "{matn} 1 0 0 0./",
    "0.001 2.0e6 0.003/",
    "300.",
    "0/",
    "heatr / Add heating kerma and damage energy",
    "-21 -23 -24/",
    "{matn} 2 0 0 0 2/",
    "443 444/",
    "gaspr / Add gas production",
    "-21 -24 -25",
    "purr / Process Unresolved Resonance Range if any",
    "-21 -25 -26",
    "{matn} 1 {nsigz} 20 100/",
    "300.",
    "{sigz}",
    "0/",
    "acer / Prepare ACE files",
    "-21 -26 0 27 28",
    "1 0 1 .21/",
    "'{label} from KESTA-2.1({tag}) NJOY 99.90 ZPK/OLMA Nov2004'/",
    "{matn} 300.",
    "1 1/",
    "/",
    "acer / Check ACE files",
    "0 27 0 29 30",
    "7 1 1 -1/",
    "/",
    "groupr / Prepare multigroup data for neutrons",
    "-21 -26 0 31",
    "{matn} 17 10 11 6 1 {nsigz} 1/",
    "'{label} from KESTA-2.1({tag}) NJOY 99.90 ZPK/OLMA Nov2004'/",
    "300.",
    "{sigz}",
    "3/",
    "3  251 'mubar'/",
    "3  252 'xi'/",
    "3  253 'gamma'/",
    "3  259 '1/v'/",
    "{be}",
    "16/",
    "0/",
    "0/",
    "reconr / Reconstruct photo-atomic data",
    "-41 -42",
    "'KESTA-2.1 photo-atomic PENDF TAPE for {label}'/",
    "{matg} 2/",
    "0.001 0. 0.003/",
    "'KESTA-2.1: {label} from ENDF/B-VI'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "0/",
    "gaminr / Prepare multigroup data for photons",
    "-41 -42 0 43/",
    "{matg} 10 3 6 1/",
    "'{label} from KESTA-2.1(ENDF/B-VI) NJOY-99.90 ZPK/OLMA Nov2004'/",
    "-1/",
    "0/",
    "matxsr / Produce MATXS file",
    "31 43 44/",
    "1 'kesta-2.1 {mx}'/",
    "2 3 3 1",
    "'KESTA-2.1: {label} from {tag}'/",
    "'Photo-atomic data from ENDF/B-VI'/",
    "'Processed by NJOY-99.90 at ZPK/OLMA Nov2004'/",
    "'n' 'g'/",
    "175 42",
    "'nscat' 'ng' 'gscat'/",
    "1 1 2/",
    "1 2 2/",
    "'{mx}' {matn} {matg}/",
    "stop",
]
assert len(LINES) == 90


def number_text(value):
    """The number as it appears in a deck: its digits, or four asterisks past 4 columns."""
    text = str(value)
    return text if len(text) <= 4 else "****"


def deck(label, matn, matg, tag, nsigz, sigz, mx):
    """The deck bytes. label, tag and mx are the trimmed field values; sigz is the list of
    sigma-zero field texts worked out by hand (6 characters each)."""
    lines = []
    sigz_lines = [" ".join(sigz[i:i + 10]) for i in range(0, len(sigz), 10)] or [""]
    beryllium = label == "4-Be-9" and tag == "JEFF-3.0"
    for line in LINES:
        if line == "{sigz}":
            lines += sigz_lines
        elif line == "{be}":
            lines += ["6  2/", "8  875/", "8 -890/"] if beryllium else ["6/"]
        else:
            lines.append(line.replace("{label}", label).replace("{tag}", tag)
                         .replace("{mx}", mx).replace("{matn}", number_text(matn))
                         .replace("{matg}", number_text(matg))
                         .replace("{nsigz}", number_text(nsigz)))
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


FIVE = ["1.E+10", "1.E+05", "3.E+02", "1.E+01", "1.E+00"]
TEN = ["1.E+10", "1.E+05", "3.E+04", "1.E+04", "3.E+03",
       "1.E+03", "3.E+02", "1.E+02", "1.E+01", "1.E+00"]
SEVEN = ["1.E+10", "1.E+05", "1.E+04", "1.E+03", "3.E+02", "1.E+01", "1.E+00"]

BE9 = deck("4-Be-9", 425, 400, "ENDF/B-VI", 5, FIVE, "be9")
U235 = deck("92-U-235", 9228, 9200, "JENDL-3.3", 10, TEN, "u235")
FE56 = deck("26-Fe-56", 2631, 2600, "ENDF/B VI", 3, ["1.E+10", "1.E+01", "5.E-01"], "fe56")
TYPICAL = {"425.nji": BE9, "9228.nji": U235, "2631.nji": FE56}
H1 = deck("1-H-1", 125, 100, "ENDF/B-VI", 1, ["1.E+10"], "h1")
# A material list of the block of H1, given as a FILE argument.
H1_LIST = b"125\n1-H-1\n125 100\nENDF/B-VI\n1\n1e10\nh1\n\nEOF\n"
# An older deck with longer fields, left in the folder before a run replaces it.
OLD_LONG = deck("94-Pu-239", 9437, 9400, "ENDF/B-VI8", 10, TEN, "pu239old")

GOLDEN = {
    "typical_eof": TYPICAL,
    "typical_no_eof": TYPICAL,
    "beryllium_jeff": {
        "425.nji": deck("4-Be-9", 425, 400, "JEFF-3.0", 7, SEVEN, "be9"),
        "426.nji": deck("4-Be-9", 425, 400, "JEFF-3.06", 7, SEVEN, "be9"),
        "427.nji": deck("4-Be-9", 425, 400, "JEFF-3.0", 7, SEVEN, "be9"),
        "428.nji": deck("4-Be-9", 425, 400, "jeff-3.0", 7, SEVEN, "be9"),
    },
    # The beryllium lines need the label too: JEFF-3.0 with any other label gives "6/".
    "jeff_tag_other_label": {
        "2631.nji": deck("26-Fe-56", 2631, 2600, "JEFF-3.0", 3, ["1.E+10", "1.E+01", "5.E-01"],
                         "fe56"),
        "4259.nji": deck("4-Be-90", 425, 400, "JEFF-3.0", 1, ["1.E+10"], "be90"),
    },
    "eofab_key": {"125.nji": H1},
    "lowercase_eof_key": {"eof.nji": H1},
    "blank_key_empty": {"125.nji": H1},
    "blank_key_blanks": {},
    "ends_after_record5": {"125.nji": H1},
    "ends_inside_delimited": {"125.nji": H1},
    "invalid_matn_letters": {"125.nji": H1},
    "invalid_matn_real": {"125.nji": H1},
    "invalid_sigz_continued": {"125.nji": H1},
    "nsigz_eleven": {"125.nji": H1, "0011.nji": b"old deck\r\n"},
    "nsigz_zero_negative": {
        "100.nji": deck("1-H-1", 125, 100, "ENDF/B-VI", 0, [], "h1"),
        "101.nji": deck("1-H-2", 128, 100, "ENDF/B-VI", -1, [], "h2"),
    },
    "crlf_ctrlz": {"425.nji": BE9},
    "null_values_keep_previous": {
        "100.nji": deck("4-Be-9", 425, 400, "JEFF-3.0", 2, ["1.E+10", "3.E+02"], "be9"),
        "101.nji": deck("4-Be-9", 425, 410, "ENDF/B-VI", 2, ["1.E+10", "3.E+02"], "be9"),
    },
    "first_block_unset_text": {"100.nji": deck("", 0, 7, "", 1, ["1.E+00"], "")},
    "material_numbers_out_of_range": {
        "100.nji": deck("1-H-1", 10000, -1000, "ENDF/B-VI", 1, ["1.E+10"], "h1"),
        "101.nji": deck("1-H-1", 9999, -999, "ENDF/B-VI", 1, ["1.E+10"], "h1"),
    },
    "longest_fields": {"9437.nji": deck("94-Pu-239", -999, 9999, "ENDF/B-VI8", 10, TEN,
                                        "pu239abc")},
    "key_forms": {"425.nji": H1, "4 25.nji": H1, "abcde.nji": H1},
    "existing_decks_replaced": {"425.nji": BE9, "426.nji": H1},
    "missing_directory": {"125.nji": H1},
    "deck_name_is_directory": {"125.nji": H1, "d.nji/.keep": b""},
    "refused_name": {"125.nji": H1},
    "dev_null_link": {"125.nji": H1},
    "dev_full_link": {"125.nji": H1},
    "duplicate_key_cut": {"425.nji": BE9},
    "warn_deck_replaced": {"u235-.nji": H1, "425.nji": H1, "4250.nji": H1},
    "warn_then_invalid_value": {
        "125.nji": deck("1-H-1", 125, 100, "ENDF/B-VI", 1, ["1.E+10"], "u235-end")},
    "check_clean": {"125.nji": H1},
    "option_lone_dashes": {"125.nji": H1},
    # Inside a title's apostrophes each apostrophe of a field is written twice, typed in
    # here doubled: the label, the source tag and the MATXS name, also when a field is
    # nothing but apostrophes; the beryllium case is as it always was.
    "deck_apostrophes": {
        "125.nji": deck("1-H''1", 125, 100, "ENDF''B-VI''", 1, ["1.E+10"], "h''1"),
        "126.nji": deck("''" * 9, 125, 100, "''" * 10, 1, ["1.E+10"], "''" * 8),
        "425.nji": deck("4-Be-9", 425, 400, "JEFF-3.0", 7, SEVEN, "be9"),
    },
    "option_repeated_mixed": {
        "125.nji": deck("1-H-1", 125, 100, "ENDF/B-VI", 1, ["1.E+10"], "u235abc")},
    "bom_start_crlf": {"125.nji": H1},
    # A mark after the first byte is data: the key is the mark's three bytes and 42.
    "bom_not_at_start": {"\ufeff42.nji": H1},
    # A dry run leaves the folder as it was.
    "dry_run_keeps_decks": {"425.nji": OLD_LONG, "426.nji": b"short\r\n"},
    "dry_run_directory": {"d.nji/.keep": b""},
    "dry_run_refused_name": {"125.nji": b"old deck\r\n"},
    # A field that a read leaves as it was keeps the starting value in the first
    # block (blank texts), later the previous block's value.
    "warn_nothing_given": {
        "125.nji": deck("", 125, 100, "ENDF/B-VI", 7, ["1.E+10", "1.E+05", "1.E+04", "1.E+03",
                                                       "1.E+02", "1.E+01", "1.E+00"], ""),
        "825.nji": deck("8-O\t16", 825, 100, "JEFF-3.0", 7, ["1.E+10", "1.E+05", "1.E+04",
                                                            "1.E+03", "1.E+00", "1.E+01",
                                                            "1.E+00"], "o16b"),
        "826.nji": deck("8-O-17", 826, 800, "ENDF/B-VI", 2, ["1.E+10", "1.E+05"], "o17"),
    },
    "warn_eof_like_key": {
        "eof.nji": H1,
        "Endf.nji": deck("1-H-2", 128, 100, "ENDF/B-VI", 1, ["1.E+10"], "h2"),
        "EOF.nji": deck("1-H-3", 131, 100, "ENDF/B-VI", 1, ["1.E+10"], "h3"),
    },
    "warn_after_end_marker": {
        "125.nji": H1, "825.nji": deck("8-O-16", 825, 800, "ENDF/B-VI", 1, ["1.E+10"], "o16")},
    "warn_after_end_marker_notes": {
        "125.nji": H1, "825.nji": deck("8-O-16", 825, 800, "ENDF/B-VI", 1, ["1.E+10"], "o16")},
    "warn_tab_separator": {
        "125.nji": H1,
        "126.nji": deck("1-H-2", 128, 100, "ENDF/B-VI", 1, ["1.E+10"], "h2"),
        "127.nji": deck("1-H-3", 131, 100, "ENDF/B-VI", 1, ["1.E+10"], "h3"),
    },
    "fail21_delimited_key": {"125.nji": H1},
    "fail41_key_repeat": {"125.nji": H1},
    "fail72_deck_in_folder": {"125.nji": H1, "d/825.nji/.keep": b""},
    # The list is read from the FILE, which the run leaves as it was.
    "file_argument": {"materials.txt": H1_LIST, "125.nji": H1},
    "file_argument_after_double_dash": {"-list.txt": H1_LIST, "125.nji": H1},
    # A refused argument: nothing is read and no file is touched.
    "option_second_file": {"a.txt": H1_LIST, "b.txt": H1_LIST},
    "option_second_file_shown": {"a.txt": H1_LIST},
    "option_unknown_before_file": {"a.txt": H1_LIST},
}

# Files that must be in the folder before a run.
BEFORE = {
    "existing_decks_replaced": {"425.nji": OLD_LONG, "426.nji": b"short\r\n"},
    "nsigz_eleven": {"0011.nji": b"old deck\r\n"},
    "deck_name_is_directory": {"d.nji/.keep": b""},
    "dry_run_keeps_decks": {"425.nji": OLD_LONG, "426.nji": b"short\r\n"},
    "dry_run_directory": {"d.nji/.keep": b""},
    "dry_run_refused_name": {"125.nji": b"old deck\r\n"},
    "fail72_deck_in_folder": {"d/825.nji/.keep": b""},
    "file_argument": {"materials.txt": H1_LIST},
    "file_argument_after_double_dash": {"-list.txt": H1_LIST},
    "option_second_file": {"a.txt": H1_LIST, "b.txt": H1_LIST},
    "option_second_file_shown": {"a.txt": H1_LIST},
    "option_unknown_before_file": {"a.txt": H1_LIST},
}


# Symbolic links that must be in the folder before a run, and stay there.
LINKS = {
    "dev_null_link": {"null.nji": "/dev/null"},
    "dev_full_link": {"full.nji": "/dev/full"},
}


def write_links(root, links):
    for name, target in links.items():
        path = root / name
        root.mkdir(parents=True, exist_ok=True)
        if path.is_symlink():
            path.unlink()
        path.symlink_to(target)


def write_tree(root, files):
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)


def main():
    assert len(OLD_LONG) > len(BE9)
    for case, files in GOLDEN.items():
        write_tree(CASES / case / "expect", files)
    for case, files in BEFORE.items():
        write_tree(CASES / case / "before", files)
    for case, links in LINKS.items():
        write_links(CASES / case / "before", links)
        write_links(CASES / case / "expect", links)


if __name__ == "__main__":
    main()
