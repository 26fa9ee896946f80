"""What the scripts of the njoy and slurm labels share: a failed check, the hydrogen tapes and
the blocks for them, the table and the files a --njoy run leaves, and the entry of a script of
cases."""

import shutil
import sys
import time

NEUTRON = "n-001_H_001-ENDF8.0-Beta6.endf"
PHOTO = "photoat-001_H_000-ENDF8.0.endf"
SUFFIXES = [".ace", ".xsdir", ".gendf", ".photon.gendf", ".matxs"]
RUN_SECONDS = 600


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def block(key, label="1-H-1", mats="125 100", nsigz=1, sigz="1.0e10", mxname="h1"):
    return f"{key}\n{label}\n{mats}\nENDF/B-VI\n{nsigz}\n{sigz}\n{mxname}\n\n"


def material_list(*blocks):
    return "".join(blocks) + "EOF\n"


class TapeCopies:
    """The tapes of a case, in its folder self.tapes, made from those in self.source_tapes."""

    def copy_tape(self, name, to=None, lines=None, mat=None, skip=0, za=None):
        """A tape of the case's folder: a copy of a hydrogen tape, its first lines only, its
        first skip lines left out, with every MAT field (columns 67 to 70) of the given MAT
        renumbered, or with the first ZA field of the old text given the new one."""
        text = (self.source_tapes / name).read_bytes()
        if lines is not None or skip:
            text = b"".join(text.splitlines(keepends=True)[skip:lines])
        if za is not None:
            text = text.replace(za[0].encode(), za[1].encode(), 1)
        if mat is not None:
            old, new = mat
            out = []
            for line in text.splitlines(keepends=True):
                if line[66:70] == b"%4d" % old:
                    line = line[:66] + b"%4d" % new + line[70:]
                out.append(line)
            text = b"".join(out)
        path = self.tapes / (to or name)
        path.write_bytes(text)
        return path

    def both_tapes(self):
        self.copy_tape(NEUTRON)
        self.copy_tape(PHOTO)


def table_rows(stdout):
    lines = stdout.splitlines()
    check(lines and lines[0].split() == ["key", "label", "MAT", "class", "module", "warnings",
                                         "ran", "seconds", "message"], f"no table head in {stdout!r}")
    return {line.split()[0]: line for line in lines[1:]}


def table_columns(stdout):
    """The table's rows by key, each a dict from the head's words to the text under them (a
    column runs from its head's first character to the next head's)."""
    lines = stdout.splitlines()
    head = lines[0]
    names = head.split()
    starts = [head.index(" " + name + " ") + 1 if i else 0 for i, name in enumerate(names[:-1])]
    starts.append(head.rindex(" " + names[-1]) + 1)
    rows = {}
    for line in lines[1:]:
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [len(line)])]
        rows[cells[0]] = dict(zip(names, cells))
    return rows


def status_of(folder, key):
    """The fields of the run folder's log/KEY.status; None when there is none."""
    path = folder / "log" / f"{key}.status"
    if not path.exists():
        return None
    return dict(line.split("\t", 1) for line in path.read_text().splitlines())


def mtimes(folder, key):
    """The times of the key's files in the run folder's lib/."""
    return [(folder / "lib" / (key + s)).stat().st_mtime_ns for s in SUFFIXES]


def cases_in(names):
    """The functions case_<name> of a module's names, by name."""
    return {name[len("case_"):]: f for name, f in names.items() if name.startswith("case_")}


def run_cases(cases, usage, words, start, label, timed=False, kept=""):
    """The entry of a script of cases: --list prints their names; <case> followed by the
    words named in usage runs the case on what start(name, *words) returns, a case and the
    folder it works in, which is removed when the case passes and kept when not."""
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(cases))
        return 0
    if len(sys.argv) != 2 + words or sys.argv[1] not in cases:
        print(usage, file=sys.stderr)
        return 2
    name = sys.argv[1]
    case, folder = start(name, *sys.argv[2:])
    begun = time.monotonic()
    try:
        cases[name](case)
    except Failed as failure:
        print(f"{label} {name}: {failure}\nkept in {folder}{kept}", file=sys.stderr)
        return 1
    shutil.rmtree(folder)
    took = f" in {time.monotonic() - begun:.0f} s" if timed else ""
    print(f"{label} {name}: passed{took}")
    return 0

