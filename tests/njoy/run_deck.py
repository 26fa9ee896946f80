#!/usr/bin/env python3
"""Runs one deck of decks.py through njdeck and then through NJOY2016, and checks the result.

Usage: run_deck.py <deck name> <njdeck> <njoy> <folder of the ENDF tapes>

njdeck reads the deck's material block in a fresh folder and must write exactly the deck
file the key names. NJOY then runs that deck in a fresh folder of its own, with the neutron
tape as tape20 and the photo-atomic tape as tape40, for at most NJOY_SECONDS.

A deck that NJOY is to run to its end passes when NJOY exits 0, its terminal output shows the
13 module runs in the deck's order, and the tapes hold what the deck asks for:
- tape27 (ACE) begins with the ZAID 1001.21c and the 300 K temperature in MeV, and its
  second line holds the deck's ACE title and the MAT number;
- tape28 (the ACE file's directory line) names the same ZAID;
- tape31 and tape43 (GENDF) carry the neutron and photo-atomic MAT numbers and no other, and
  tape31 lists the deck's sigma-zero values, the first one as 1.E+10 (groupr's own value);
- tape44 (MATXS) holds the deck's MATXS name and the first 16 characters of its
  identification.
A deck that NJOY is to stop on passes when NJOY does not exit 0, the module runs shown end
with the one it stops in, and NJOY's own message, where one is given, is in its output.
The folders are removed when the deck passes and kept, with their place printed, when not.
"""

import math
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from decks import BY_NAME
from njoy_common import NEUTRON, PHOTO, Failed, check

NJOY_SECONDS = 300
MODULES = ["moder", "moder", "reconr", "broadr", "heatr", "gaspr", "purr", "acer", "acer",
           "groupr", "reconr", "gaminr", "matxsr"]
TAPES = {"tape20": NEUTRON, "tape40": PHOTO}
ZAID = "1001.21c"
KT_300K = "2.5852E-08"  # 300 K in MeV, as acer writes it
GROUPR_FIRST_SIGZ = 1.0e10


def fortran_text(line):
    """The text of the quoted value at the start of a deck line, such as 'it''s'/."""
    match = re.match(r"'((?:[^']|'')*)'", line)
    check(match, f"no quoted text at the start of the deck line {line!r}")
    return match.group(1).replace("''", "'")


def endf_float(field):
    """An ENDF number such as 1.00000+10 or -2.5-3 (no E before the exponent)."""
    match = re.fullmatch(r"\s*([-+]?[0-9.]+)(?:[eE]?([-+][0-9]+))?\s*", field)
    check(match, f"{field!r} is no ENDF number")
    return float(match.group(1) + "e" + (match.group(2) or "0"))


class DeckText:
    """What the deck asks NJOY for, read from its lines. The numbers are read only when they
    are asked for: a deck that NJOY is to stop on may hold what is no number."""

    def __init__(self, raw):
        text = raw.decode("latin-1")
        check(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""),
              "the deck's lines do not all end with CR LF")
        self.lines = text[:-2].split("\r\n")

    def after(self, title_start, n):
        for i, line in enumerate(self.lines):
            if line.startswith(title_start):
                return self.lines[i + n]
        raise Failed(f"the deck has no line beginning {title_start!r}")

    def matn(self):
        return int(self.after("moder / Extract/convert neutron evaluated data", 3).split()[1])

    def matg(self):
        return int(self.after("moder / Extract/convert photo-atomic data", 3).split()[1])

    def ace_title(self):
        return fortran_text(self.after("acer / Prepare ACE files", 3))

    def sigz(self):
        return [float(v) for v in self.after("purr /", 4).split()]

    def mx_ident(self):
        return fortran_text(self.after("matxsr /", 2).split(None, 1)[1])

    def mxname(self):
        return fortran_text(self.lines[-2])


def tape_lines(folder, tape):
    path = folder / tape
    check(path.is_file() and path.stat().st_size > 0, f"NJOY wrote no {tape}")
    return path.read_text(encoding="latin-1").splitlines()


def gendf_mats(lines):
    """The MAT numbers of a GENDF tape's records, its tape label and end records aside."""
    return {int(line[66:70]) for line in lines[1:] if len(line) >= 75} - {0, -1}


def gendf_sigz(lines):
    """The sigma-zero values in the file 1 header of a GENDF tape's first material: its
    first record holds their count and the count of title words before them in the list
    that follows."""
    head = lines[1]
    check(head[66:75].endswith("1451"), "the GENDF tape does not begin with its file 1 header")
    count, title_words = int(head[33:44]), int(head[55:66])
    rows = lines[3:3 + (title_words + count + 5) // 6]
    words = [endf_float(row[i:i + 11]) for row in rows for i in range(0, 66, 11)]
    return words[title_words:title_words + count]


def same_value(a, b):
    return a == b or math.isclose(a, b, rel_tol=1e-5)


def check_tapes(folder, deck):
    ace = tape_lines(folder, "tape27")
    first = ace[0].split()
    check(first[0] == ZAID and first[2] == KT_300K,
          f"tape27 begins {ace[0]!r}, not with {ZAID} and {KT_300K}")
    title, matn = deck.ace_title(), deck.matn()
    check(ace[1][:70].rstrip() == title,
          f"tape27's title is {ace[1][:70].rstrip()!r}, the deck's {title!r}")
    check(ace[1][70:].split() == ["mat", str(matn)],
          f"tape27's second line ends {ace[1][70:]!r}, not with mat {matn}")

    directory = tape_lines(folder, "tape28")
    check(directory[0].split()[0] == ZAID, f"tape28 is {directory[0]!r}, not for {ZAID}")

    for tape, mat in (("tape31", matn), ("tape43", deck.matg())):
        mats = gendf_mats(tape_lines(folder, tape))
        check(mats == {mat}, f"{tape} carries MAT {sorted(mats)}, not {mat}")
    wanted = [GROUPR_FIRST_SIGZ] + deck.sigz()[1:]
    listed = gendf_sigz(tape_lines(folder, "tape31"))
    check(len(listed) == len(wanted) and all(map(same_value, listed, wanted)),
          f"tape31 lists the sigma-zero values {listed}, not {wanted}")

    matxs = tape_lines(folder, "tape44")
    ident = deck.mx_ident()[:16].ljust(16)
    check(matxs[0].startswith(" 0v   matxs *" + ident + "*"),
          f"tape44 begins {matxs[0]!r}, not with the identification {ident!r}")
    name = deck.mxname()
    names = next((line for line in matxs if line.startswith(" 3d ")), "")
    check(name in [names[i:i + 8].rstrip() for i in range(8, len(names), 8)],
          f"tape44's names are {names!r}, without the material {name!r}")
    check(any(line.startswith(" 5d " + name.ljust(8)) for line in matxs),
          f"tape44 has no material record for {name!r}")


def make_deck(work, case, njdeck):
    """Runs njdeck on the block in a fresh folder; the deck file's bytes."""
    decks = work / "decks"
    deck_path = decks / case.deck
    deck_path.parent.mkdir(parents=True, exist_ok=True)
    decks.mkdir(exist_ok=True)
    run = subprocess.run([njdeck], cwd=decks, input=case.material_list().encode(),
                         capture_output=True, check=False)
    check(run.returncode == 0 and not run.stderr,
          f"njdeck exits {run.returncode}: {run.stderr.decode(errors='replace')}")
    written = sorted(str(p.relative_to(work)) for p in work.rglob("*.nji"))
    want = os.path.normpath(os.path.join("decks", case.deck))
    check(written == [want], f"njdeck wrote {written}, not {want}")
    if case.warning:
        checked = subprocess.run([njdeck, "--check", "--dry-run"], cwd=decks,
                                 input=case.material_list().encode(), capture_output=True,
                                 check=False)
        warnings = checked.stderr.decode(errors="replace")
        check(case.warning in warnings,
              f"njdeck --check does not warn {case.warning!r}:\n{warnings}")
    return deck_path.read_bytes()


def run_njoy(work, deck_bytes, njoy, tapes):
    """Runs NJOY on the deck in a fresh folder; its exit status, terminal output and time."""
    folder = work / "njoy"
    folder.mkdir()
    for tape, source in TAPES.items():
        shutil.copyfile(tapes / source, folder / tape)
    # Unbuffered, the terminal output gets to its file even when NJOY is stopped.
    env = dict(os.environ, GFORTRAN_UNBUFFERED_PRECONNECTED="y")
    start = time.monotonic()
    try:
        run = subprocess.run([njoy], cwd=folder, input=deck_bytes, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env, timeout=NJOY_SECONDS,
                             check=False)
    except subprocess.TimeoutExpired:
        raise Failed(f"NJOY did not end within {NJOY_SECONDS} s") from None
    seconds = time.monotonic() - start
    terminal = run.stdout.decode("latin-1")
    (folder / "terminal.txt").write_text(terminal, encoding="latin-1")
    return folder, run.returncode, terminal, seconds


def run_case(case, njdeck, njoy, tapes, work):
    deck_bytes = make_deck(work, case, njdeck)
    deck = DeckText(deck_bytes)
    folder, status, terminal, seconds = run_njoy(work, deck_bytes, njoy, tapes)
    modules = re.findall(r"^ ([a-z]+)\.\.\.", terminal, re.MULTILINE)
    ended = f"is stopped by {signal.Signals(-status).name}" if status < 0 else f"exits {status}"
    shown = f"NJOY {ended} after the module runs {' '.join(modules)}"
    if not case.stops:
        check(status == 0 and modules == MODULES, shown + "\n" + terminal)
        check_tapes(folder, deck)
        return f"all 13 module runs, the tapes as the deck asks, in {seconds:.1f} s"
    begun = MODULES[:MODULES.index(case.stops) + 1]
    check(status != 0 and modules == begun,
          f"{shown}; it was to stop in {case.stops}\n{terminal}")
    listing = folder / "output"
    listed = listing.read_text(encoding="latin-1") if listing.exists() else ""
    check(case.message in terminal + listed,
          f"NJOY's output does not say {case.message!r}\n{terminal}")
    return f"stops in {case.stops} (NJOY {ended}) in {seconds:.1f} s"


def main():
    name, njdeck, njoy, tapes = sys.argv[1:]
    case = BY_NAME[name]
    if not shutil.which(njoy):
        print(f"njoy: {njoy} is not a program that can be run (NJOY={njoy}?)")
        return 1
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"njoy-{name}-"))
    try:
        result = run_case(case, njdeck, njoy, pathlib.Path(tapes), work)
    except Failed as failure:
        print(f"njoy.{name}: {failure}")
        print(f"njoy.{name}: the deck, NJOY's output and tapes are kept in {work}")
        return 1
    shutil.rmtree(work)
    print(f"njoy.{name}: {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
