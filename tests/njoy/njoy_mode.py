#!/usr/bin/env python3
"""njdeck --njoy end to end: the H-1 material list turned into the files of lib/ by NJOY2016,
run by ninja, in a fresh folder for each case.

Usage: njoy_mode.py <case> <njdeck> <njoy> <folder of the ENDF tapes>

Each case builds its material list and its own tape folder (copies of the two hydrogen tapes,
cut or renumbered where the case needs it), runs njdeck --njoy in a fresh folder, and checks
the exit status, the table on standard output, what standard error says, and the files in
lib/ and log/. The folder is removed when the case passes and kept, with its place printed,
when not.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from njoy_common import (Failed, NEUTRON, PHOTO, RUN_SECONDS, SUFFIXES, TapeCopies, block, cases_in,
                         check, material_list, mtimes, run_cases, status_of, table_columns,
                         table_rows)

# ENDF/B-VIII.1 beside the project (../shared/endf-b-viii.1/, its README says how to cite it):
# four of its 55 materials that NJOY2016 runs in seconds, with their photo-atomic tapes.
REAL_SET = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "endf-b-viii.1"
REAL_MATERIALS = [("131", "1-H-3", "131 100", "n-001_H_003.endf", "photoat-001_H_000.endf"),
                  ("225", "2-He-3", "225 200", "n-002_He_003.endf", "photoat-002_He_000.endf"),
                  ("419", "4-Be-7", "419 400", "n-004_Be_007.endf", "photoat-004_Be_000.endf"),
                  ("828", "8-O-17", "828 800", "n-008_O_017.endf", "photoat-008_O_000.endf")]


# The files the summary joins in lib/ from every current material's.
JOINED = {"xsdir", "manifest.tsv", "SHA256SUMS"}


class Case(TapeCopies):
    def __init__(self, work, njdeck, njoy, tapes):
        self.work = work
        self.njdeck = njdeck
        self.njoy = njoy
        self.source_tapes = pathlib.Path(tapes)
        self.tapes = work / "tapes"
        self.run_folder = work / "run"
        # Modes of their own, not the umask's: --njoy runs only in a folder no one else can write.
        for folder in (self.tapes, self.run_folder):
            folder.mkdir()
            os.chmod(folder, 0o755)

    def njdeck_run(self, text, *options, tapes=True):
        (self.run_folder / "materials.txt").write_text(text)
        args = [self.njdeck, "--njoy", *options]
        if tapes:
            args += ["--tapes", str(self.tapes)]
        args.append("materials.txt")
        env = dict(os.environ, NJOY=self.njoy)
        run = subprocess.run(args, cwd=self.run_folder, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=RUN_SECONDS)
        return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")

    def lib(self, name):
        return self.run_folder / "lib" / name

    def status(self, key):
        return status_of(self.run_folder, key)

    def mtimes(self, key):
        return mtimes(self.run_folder, key)


def processes_of_session(sid):
    """The processes (command names) still in the session sid; a zombie has ended."""
    left = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = (pathlib.Path("/proc") / entry / "stat").read_text()
        except OSError:
            continue
        # pid (comm) state ppid pgrp session ...
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[3]) == sid and fields[0] != "Z":
            left.append(stat.split("(", 1)[1].rsplit(")", 1)[0])
    return left


def row_class(rows, key):
    check(key in rows, f"no table row for {key}: {rows}")
    return rows[key].split()[3]


def check_h1_outputs(case, key, mxname="h1"):
    ace = case.lib(key + ".ace").read_text().splitlines()
    check(ace[0].split()[0] == "1001.21c", f"the ACE file begins {ace[0]!r}")
    xsdir = case.lib(key + ".xsdir").read_text()
    check(xsdir.split()[:4] == ["1001.21c", "0.999167", f"{key}.ace", "0"],
          f"the directory line is {xsdir!r}")
    check("filename route" not in xsdir, "the placeholder is left in the directory line")
    for name, mat in ((key + ".gendf", 125), (key + ".photon.gendf", 100)):
        mats = {int(line[66:70]) for line in case.lib(name).read_text().splitlines()[1:]
                if line[66:70].strip().isdigit() and int(line[66:70]) > 0}
        check(mats == {mat}, f"{name} names the MATs {sorted(mats)}, not {mat} alone")
    matxs = case.lib(key + ".matxs").read_text().splitlines()
    check(mxname in matxs[0], f"the MATXS file's first line is {matxs[0]!r}")
    joined = case.lib("xsdir").read_text()
    check(f" {key}.ace 0 " in joined, f"lib/xsdir lacks {key}'s line: {joined!r}")


def njoy_messages(listing):
    """NJOY's "---message from" lines of a listing, counted here as the job must count them."""
    return [line for line in listing.splitlines() if "---message from " in line]


def mcnp_xsdir(text):
    """lib/xsdir read by the rules of MCNP's manual for its XSDIR file: an optional datapath
    line, the line "atomic weight ratios" and (ZA, AWR) pairs up to the line "directory",
    then one description of seven to eleven entries per table, a line ending in "+" going on
    on the next; lines of at most 80 columns. Returns the AWR table and the descriptions."""
    lines = text.splitlines()
    check(all(len(line) <= 80 for line in lines), f"a line of lib/xsdir is longer than 80: {lines}")
    if lines and lines[0].lower().startswith("datapath"):
        lines = lines[1:]
    check(lines and lines[0].strip().lower() == "atomic weight ratios",
          f"lib/xsdir does not begin with atomic weight ratios: {lines[:2]}")
    end = [line.strip().lower() for line in lines].index("directory")
    pairs = " ".join(lines[1:end]).split()
    check(len(pairs) % 2 == 0, f"the atomic weight ratios are not pairs: {pairs}")
    ratios = {int(za): float(awr) for za, awr in zip(pairs[::2], pairs[1::2])}
    entries, words = [], []
    for line in lines[end + 1:]:
        words += line.split()
        if words and words[-1] == "+":
            words.pop()
            continue
        if words:
            check(7 <= len(words) <= 11, f"a directory entry of {len(words)} entries: {words}")
            entries.append(words)
        words = []
    check(not words, "lib/xsdir ends on a continued line")
    return ratios, entries


def openmc_libraries(path):
    """OpenMC's openmc.data.ace.get_libraries_from_xsdir (as of its pull request 1913), which
    openmc-ace-to-hdf5 --xsdir calls, re-implemented here: the lines after the 'directory'
    line, continuation lines joined, each line's third word a path relative to the xsdir's
    folder."""
    xsdir = pathlib.Path(path)
    lines = xsdir.read_text().splitlines(keepends=True)
    for index, line in enumerate(lines):
        if line.strip().lower() == "directory":
            break
    else:
        raise Failed("Could not find 'directory' section in MCNP xsdir file")
    lines = lines[index + 1:]
    continue_lines = [i for i, line in enumerate(lines) if line.strip().endswith("+")]
    for i in reversed(continue_lines):
        lines[i] = lines[i].strip()[:-1] + lines.pop(i + 1)
    libraries = {}
    for line in lines:
        words = line.split()
        if len(words) >= 3:
            libraries[(xsdir.parent / words[2]).resolve()] = None
    return list(libraries)


def check_xsdir(case, keys):
    """lib/xsdir as MCNP and OpenMC read it: one description per key, in order, its AWR that
    of the ACE header, its ZA's AWR in the ratios, its file beside lib/xsdir with NXS(1) the
    table's length."""
    ratios, entries = mcnp_xsdir(case.lib("xsdir").read_text())
    check([entry[2] for entry in entries] == [f"{key}.ace" for key in keys],
          f"the directory names {[entry[2] for entry in entries]}, not the keys {keys}")
    for entry in entries:
        header = case.lib(entry[2]).read_text().splitlines()
        zaid, awr = header[0].split()[:2]
        nxs1 = int(header[6].split()[0])
        check(entry[0] == zaid and entry[1] == awr, f"{entry} is not of the header {header[0]!r}")
        check(ratios.get(int(zaid.split(".")[0])) == float(awr),
              f"the ratio of {zaid} is {ratios.get(int(zaid.split('.')[0]))}, not {awr}")
        check(entry[3:6] == ["0", "1", "1"] and int(entry[6]) == nxs1,
              f"route, type, address, length {entry[3:7]}: not 0 1 1 {nxs1}")
    libraries = openmc_libraries(case.lib("xsdir"))
    check(libraries == [case.lib(f"{key}.ace").resolve() for key in keys],
          f"OpenMC's reader finds {libraries}")


def case_h1_end_to_end(case):
    """The H-1 block into its five files and a one-row table with ok; a rerun runs nothing; a
    second block of the same ZAID is warned about; a deck whose sigma-zero count changed reruns
    alone."""
    case.both_tapes()
    one = block("125")
    status, out, err = case.njdeck_run(material_list(one))
    check(status == 0, f"exit status {status}; standard error: {err}")
    rows = table_rows(out)
    check(list(rows) == ["125"] and row_class(rows, "125") == "ok", f"the table is {out!r}")
    check_h1_outputs(case, "125")
    check_xsdir(case, ["125"])
    check(table_columns(out)["125"]["ran"] == "now", f"the first run's table is {out!r}")
    check(not (case.run_folder / "work" / "125").exists(), "the work folder is left")
    check((case.run_folder / "log" / "125.output").stat().st_size > 0, "no NJOY listing")
    check((case.run_folder / "log" / "summary.tsv").read_text().startswith("key\tlabel"),
          "no log/summary.tsv")
    first = case.mtimes("125")

    status, out, err = case.njdeck_run(material_list(one))
    check(status == 0, f"a rerun's exit status {status}: {err}")
    check("no work to do" in err, f"a rerun ran something: {err!r}")
    check(case.mtimes("125") == first, "a rerun changed lib/")
    check(row_class(table_rows(out), "125") == "ok", f"a rerun's table is {out!r}")
    check(table_columns(out)["125"]["ran"] == "earlier", f"a rerun's table is {out!r}")

    other = block("h1b", mxname="h1b")
    status, out, err = case.njdeck_run(material_list(one, other), "--jobs", "2")
    check(status == 4, f"two blocks of one ZAID: exit status {status}, not 4: {err}")
    warning = "The ZAID 1001.21c of the block h1b is also that of the block 125"
    check(err.count(warning) == 1, f"not one warning of the shared ZAID: {err!r}")
    check(err.index(warning) < err.index("] NJOY h1b"), f"the ZAID is warned about late: {err!r}")
    check(case.mtimes("125") == first, "the unchanged deck's material ran again")
    check_h1_outputs(case, "h1b", "h1b")
    second = case.mtimes("h1b")

    changed = block("h1b", nsigz=2, sigz="1.0e10 1000", mxname="h1b")
    status, out, err = case.njdeck_run(material_list(one, changed), "--jobs", "2")
    check(status == 4, f"a changed deck's rerun: exit status {status}: {err}")
    check(case.mtimes("125") == first, "the unchanged deck's material ran again")
    check(case.mtimes("h1b") != second, "the changed deck's material did not run")
    check(row_class(table_rows(out), "h1b") == "ok", f"the table is {out!r}")
    ran = {key: row["ran"] for key, row in table_columns(out).items()}
    check(ran == {"125": "earlier", "h1b": "now"}, f"the rows that ran: {ran}")
    check_xsdir(case, ["125", "h1b"])


def case_real_materials(case):
    """Four ENDF/B-VIII.1 materials through NJOY: all ok, no output check fires, NJOY's
    warnings counted in the table, the status files and log/KEY.messages as in the listings,
    lib/xsdir read by MCNP's rules and by OpenMC's reader."""
    check(REAL_SET.is_dir(), f"the real set is not at {REAL_SET}")
    blocks = []
    for key, label, mats, neutron, photo in REAL_MATERIALS:
        shutil.copy(REAL_SET / "neutrons" / neutron, case.tapes / neutron)
        shutil.copy(REAL_SET / "photoat" / photo, case.tapes / photo)
        blocks.append(block(key, label=label, mats=mats, mxname=label.split("-", 1)[1].lower()))
    status, out, err = case.njdeck_run(material_list(*blocks), "--jobs", "4")
    check(status == 0, f"exit status {status}: {err}\n{out}")
    rows = table_columns(out)
    keys = [material[0] for material in REAL_MATERIALS]
    for key in keys:
        check(rows[key]["class"] == "ok", f"the table is\n{out}")
        listed = njoy_messages((case.run_folder / "log" / f"{key}.output").read_text())
        check(listed and rows[key]["warnings"] == str(len(listed)) and
              case.status(key)["njoy_warnings"] == str(len(listed)),
              f"{key}: {len(listed)} messages in the listing, the table says {rows[key]['warnings']}")
        kept = (case.run_folder / "log" / f"{key}.messages").read_text().splitlines()
        check(kept[0] == "module\troutine\tmessage" and len(kept) == len(listed) + 1,
              f"log/{key}.messages is {kept}")
        check(all(line.split("\t")[0] in ("moder", "reconr", "broadr", "heatr", "gaspr", "purr",
                                          "acer", "groupr", "gaminr", "matxsr")
                  for line in kept[1:]), f"log/{key}.messages names no module: {kept}")
    check_xsdir(case, keys)


def head_only_tape(path, mat, za, liso, nsub):
    """A tape of the head of one material's MF1/MT451 section and its ends, which the tape
    index takes as the material's tape."""
    def line(fields, mf, mt, number):
        return f"{fields:66}{mat:4d}{mf:2d}{mt:3d}{number:5d}\n"
    path.write_text(f"{'a head made by the test':66}   1 0  0    0\n"
                    + line(f" {za / 10 ** (len(str(za)) - 1):.6f}+{len(str(za)) - 1} 2.399700+2"
                           f"{1:11d}{1:11d}{0:11d}{1:11d}", 1, 451, 1)
                    + line(f" 0.000000+0 0.000000+0{0:11d}{liso:11d}{0:11d}{6:11d}", 1, 451, 2)
                    + line(f" 1.000000+0 2.000000+7{1:11d}{0:11d}{nsub:11d}{8:11d}", 1, 451, 3)
                    + line("", 1, 0, 99999) + line("", 0, 0, 0)
                    + f"{'':66}  -1 0  0    0\n")


def case_metastable_pair_warned_by_the_plan(case):
    """Am-242 (MAT 9546) and Am-242m (MAT 9547) get the one ZAID 95242.21c: warning 77 comes
    from the plan, before any NJOY run, and the summary does not give it again."""
    head_only_tape(case.tapes / "n-095_Am_242.endf", 9546, 95242, 0, 10)
    head_only_tape(case.tapes / "n-095_Am_242m1.endf", 9547, 95242, 1, 10)
    head_only_tape(case.tapes / "photoat-095_Am_000.endf", 9500, 95000, 0, 3)
    text = material_list(block("am242", label="95-Am-242", mats="9546 9500", mxname="am242"),
                         block("am42m", label="95-Am-242m", mats="9547 9500", mxname="am42m"))
    status, out, err = case.njdeck_run(text, "--plan")
    warning = ("The ZAID 95242.21c of the block am42m is also that of the block am242: acer names "
               "an evaluation by its ZA whatever its metastable state")
    check(status == 4 and err.count(warning) == 1, f"--plan: exit status {status}: {err!r}")
    check("Am-242 and Am-242m the other way round" in err, f"the advice: {err!r}")
    check(not (case.run_folder / "work" / "am242").exists() and case.status("am242") is None,
          "NJOY ran under --plan")
    run = subprocess.run([case.njdeck, "--njoy-summary", str(case.run_folder)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
    check("ZAID" not in run.stderr.decode(), f"the summary warned again: {run.stderr!r}")
    check(run.returncode == 8 and row_class(table_rows(run.stdout.decode()), "am42m") == "not",
          f"the summary: {run.returncode} {run.stdout!r}")


def njoy_library(program):
    """The libnjoy.so the NJOY program loads, as ldd finds it; None for an NJOY without one."""
    run = subprocess.run(["ldd", program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for line in run.stdout.decode("latin-1").splitlines():
        words = line.split()
        if words and words[0].startswith("libnjoy") and len(words) > 2 and words[2].startswith("/"):
            return pathlib.Path(words[2])
    return None


def replace_older(path, append):
    """Replaces the file by a new one holding its bytes and append, dated a day before it, as
    cp -p or rsync -a of an older file puts it in place."""
    was = path.stat()
    new = path.with_name(path.name + ".new")
    new.write_bytes(path.read_bytes() + append)
    new.chmod(was.st_mode & 0o777)
    os.utime(new, ns=(was.st_atime_ns, was.st_mtime_ns - 86400 * 10**9))
    new.replace(path)


def verify_sums(case):
    run = subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=case.run_folder / "lib",
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(run.returncode == 0, f"sha256sum -c SHA256SUMS: {run.stdout!r}")


def case_reruns_by_content(case):
    """NJOY (a copy of it and its libnjoy.so, run by a wrapper script) makes H-1's files, whose
    manifest and lib/SHA256SUMS verify with sha256sum -c. A tape, the NJOY program and its
    library, each touched, rerun nothing; each replaced by an older-dated file of other bytes
    reruns the material."""
    case.both_tapes()
    library = njoy_library(case.njoy)
    check(library is not None, f"{case.njoy} loads no libnjoy.so")
    own = case.work / "njoy"
    own.mkdir()
    shutil.copy2(case.njoy, own / "njoy")
    shutil.copy2(library, own / library.name)
    wrapper = own / "run-njoy"
    wrapper.write_text(f"#!/bin/sh\nLD_LIBRARY_PATH='{own}' exec '{own}/njoy' \"$@\"\n")
    wrapper.chmod(0o755)
    case.njoy = str(wrapper)
    text = material_list(block("125"))
    status, out, err = case.njdeck_run(text)
    check(status == 0 and row_class(table_rows(out), "125") == "ok", f"exit {status}: {err}")
    verify_sums(case)
    manifest = case.lib("125.manifest").read_text()
    for path in (own / "njoy", own / library.name):
        check(f"\t{path}\n" in manifest, f"the manifest names no {path}: {manifest}")
    check("njoy_version\tnjoy 2016" in manifest, f"no version line: {manifest}")
    joined = case.lib("manifest.tsv").read_text()
    check("125\toutput\t" in joined, f"lib/manifest.tsv: {joined}")
    for changed in (case.tapes / NEUTRON, own / "njoy", own / library.name):
        before = case.mtimes("125")
        os.utime(changed)
        status, out, err = case.njdeck_run(text)
        check(status == 0 and case.mtimes("125") == before,
              f"{changed.name} touched: exit {status}, the material ran again: {err}")
        replace_older(changed, b"\n" if changed.suffix == ".endf" else b"\0")
        status, out, err = case.njdeck_run(text)
        check(status == 0 and case.mtimes("125") != before,
              f"{changed.name} replaced by an older file: exit {status}, nothing ran: {err}")
        verify_sums(case)


def case_mat_on_no_tape(case):
    """A block whose MAT no tape holds, one whose photo-atomic tape is not of the neutron
    tape's element (its label gives no Z), and one whose neutron tape has no TPID line are
    warned about and not run; the block with the right photo-atomic tape and a label without
    a Z runs."""
    case.both_tapes()
    case.copy_tape(PHOTO, to="photoat-002_He_000.endf", mat=(100, 200),
                   za=(" 1000.00000", " 2000.00000"))
    case.copy_tape(NEUTRON, to="n-no-tpid.endf", skip=1, mat=(125, 131))
    status, out, err = case.njdeck_run(material_list(
        block("125", label="H1"), block("126", mats="126 100", mxname="h126"),
        block("he", label="H1", mats="125 200", mxname="he"),
        block("131", mats="131 100", mxname="h131")))
    check(status == 4, f"exit status {status}, not 4: {err}")
    rows = table_rows(out)
    check(row_class(rows, "125") == "ok", f"the table is {out!r}")
    for key in ("126", "he", "131"):
        check(rows[key].split()[3:5] == ["not", "processed"], f"the table is {out!r}")
        check(case.status(key) is None, f"a job ran for the block {key}")
    check("The neutron material 126 is on no neutron tape" in err,
          f"standard error does not name MAT 126: {err!r}")
    check("whose ZA 2000 is not 1000 for Z=1 of the neutron tape" in err,
          f"no warning of the other element: {err!r}")
    check("n-no-tpid.endf of the material 131 has no TPID line" in err,
          f"no warning of the tape without a TPID line: {err!r}")
    check("NJOY cannot read the tape" in rows["131"], f"the table is {out!r}")
    warnings = [line for line in err.splitlines() if "(record=" in line]
    check(len(warnings) == 3, f"not the three warnings: {err!r}")


def case_why_a_tape_is_missing(case):
    """The table says why a block has no tape of a kind: no tape holds its MAT, more than one
    does, or the one photo-atomic tape that does is of another element."""
    case.both_tapes()
    case.copy_tape(NEUTRON, to="n-cut.endf", lines=4000)
    case.copy_tape(NEUTRON, to="n-127.endf", mat=(125, 127))
    case.copy_tape(PHOTO, to="photoat-002_He_000.endf", mat=(100, 200),
                   za=(" 1000.00000", " 2000.00000"))
    case.copy_tape(PHOTO, to="p-300.endf", mat=(100, 300))
    case.copy_tape(PHOTO, to="p-300-cut.endf", mat=(100, 300), lines=2000)
    reasons = {
        "n2": ("125 100", "more than one neutron tape holds MAT 125"),
        "n0": ("126 100", "no neutron tape holds MAT 126"),
        "he": ("127 200", "the photo-atomic tape of MAT 200 is another element's"),
        "p2": ("127 300", "more than one photo-atomic tape holds MAT 300"),
        "p0": ("127 900", "no photo-atomic tape holds MAT 900"),
    }
    status, out, err = case.njdeck_run(material_list(
        *(block(key, mats=mats, mxname=key) for key, (mats, _) in reasons.items())))
    check(status == 4, f"exit status {status}, not 4: {err}")
    rows = table_rows(out)
    for key, (_, reason) in reasons.items():
        check(reason in rows.get(key, ""), f"the row of {key} does not say {reason!r}: {out!r}")


def case_cut_tape(case):
    """A tape whose head says MAT 125 but whose body is cut fails in the module that reads it,
    classified; its work folder is kept and nothing of it lands in lib/."""
    case.copy_tape(NEUTRON, lines=4000)
    case.copy_tape(PHOTO)
    status, out, err = case.njdeck_run(material_list(block("125")))
    check(status == 8, f"exit status {status}, not 8: {err}")
    st = case.status("125")
    check(st is not None and st["class"] == "runtime error" and st["module"] == "moder",
          f"the status is {st}")
    check("End of file" in st["message"], f"the message is {st['message']!r}")
    check(row_class(table_rows(out), "125") == "runtime", f"the table is {out!r}")
    check((case.run_folder / "work" / "125").is_dir(), "the failed run's work folder is gone")
    check(not any(case.lib("125" + s).exists() for s in SUFFIXES), "lib/ holds a failed run's file")
    check(mcnp_xsdir(case.lib("xsdir").read_text()) == ({}, []), "lib/xsdir holds a failed run's line")


def case_tape_removed_after_planning(case):
    """--plan writes build.ninja; a tape removed before ninja runs fails only its material,
    as tape missing, and the others run."""
    case.both_tapes()
    moved = case.copy_tape(NEUTRON, to="h1-renumbered.endf", mat=(125, 128))
    status, out, err = case.njdeck_run(material_list(block("125"), block("h2", mats="128 100")),
                                       "--plan")
    check(status in (0, 4), f"--plan's exit status {status}: {err}")
    check(out == "", f"--plan wrote on standard output: {out!r}")
    check((case.run_folder / "build.ninja").exists(), "no build.ninja")
    check(not (case.run_folder / "lib" / "125.ace").exists(), "--plan ran NJOY")
    moved.unlink()
    run = subprocess.run(["ninja"], cwd=case.run_folder, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=RUN_SECONDS)
    text = run.stdout.decode("latin-1")
    check(run.returncode != 0, f"ninja ended with 0 although a tape was missing: {text}")
    check(case.status("125")["class"] == "ok", f"the other material: {case.status('125')}")
    check(case.status("h2")["class"] == f"tape missing: {moved}", f"{case.status('h2')}")
    check("key  label  MAT  class" in text and "tape missing" in text,
          f"ninja's summary shows no table: {text}")


def case_deck_and_tape_changed_after_planning(case):
    """--plan records each deck's SHA-256 and the tapes' identities; a deck rewritten (same
    size, other bytes) and a tape rewritten with its own bytes before ninja runs are deck
    changed and tape changed: PATH, NJOY does not run for them, and lib/ stays as it was,
    while an untouched material runs."""
    case.both_tapes()
    other = case.copy_tape(NEUTRON, to="h1-renumbered.endf", mat=(125, 128))
    blocks = [block("125"), block("h2", mats="128 100", mxname="h2"),
              block("h3", mats="125 100", mxname="h3")]
    status, out, err = case.njdeck_run(material_list(*blocks), "--plan")
    # The three H-1 decks share a ZAID, which the plan warns about.
    check(status == 4 and err.count("The ZAID 1001.21c") == 2, f"--plan's exit status {status}: {err}")
    lib_before = sorted(set(os.listdir(case.run_folder / "lib")) - JOINED)
    deck = case.run_folder / "125.nji"
    text = deck.read_bytes()
    deck.write_bytes(text.replace(b"'h1'", b"'x1'"))
    check(deck.read_bytes() != text and len(deck.read_bytes()) == len(text), "the deck did not change")
    time.sleep(0.01)
    other.write_bytes(other.read_bytes())
    run = subprocess.run(["ninja"], cwd=case.run_folder, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=RUN_SECONDS)
    text = run.stdout.decode("latin-1")
    check(run.returncode != 0, f"ninja ended with 0 although inputs changed: {text}")
    check(case.status("125")["class"] == "deck changed", f"{case.status('125')}")
    check("SHA-256" in case.status("125")["message"], f"{case.status('125')}")
    check(case.status("h2")["class"] == f"tape changed: {other}", f"{case.status('h2')}")
    check(case.status("h3")["class"] == "ok", f"the untouched material: {case.status('h3')}")
    for key in ("125", "h2"):
        check(not (case.run_folder / "work" / key).exists(), f"{key}'s work folder was made")
        check(not any(case.lib(key + s).exists() for s in SUFFIXES), f"lib/ holds {key}'s files")
    lib_after = sorted(set(os.listdir(case.run_folder / "lib")) - JOINED)
    check(lib_after == sorted(lib_before + ["h3" + s for s in SUFFIXES]), f"lib/ holds {lib_after}")
    check(" 125.ace " not in case.lib("xsdir").read_text(), "lib/xsdir lists the changed deck")
    rows = table_rows(text[text.index("key  label"):])
    check(rows["125"].split()[3:5] == ["deck", "changed"], f"the table: {text}")
    check(rows["h2"].split()[3:5] == ["tape", "changed:"], f"the table: {text}")


def case_plan_for_ninja_by_hand(case):
    """--plan --jobs 1 puts every NJOY run in a pool of depth 1, so that a plain ninja runs
    them one after another; a list with warnings only gives no FAILED from ninja, which ends
    with 0, while njdeck --njoy-summary keeps its status 4. Without --jobs the pool has
    njdeck's own depth."""
    case.both_tapes()
    text = material_list(block("125"), block("h1b", mxname="h1b"))
    status, out, err = case.njdeck_run(text, "--plan")
    # The two H-1 decks share a ZAID, which the plan warns about (status 4, kept for the summary).
    check(status == 4 and "The ZAID 1001.21c of the block h1b" in err,
          f"--plan's exit status {status}: {err}")
    plan = (case.run_folder / "build.ninja").read_text()
    depth = [line for line in plan.splitlines() if line.startswith("  depth = ")]
    check(len(depth) == 1 and int(depth[0].split()[-1]) >= 1, f"no pool in build.ninja: {plan}")
    status, out, err = case.njdeck_run(text, "--plan", "--jobs", "1")
    check("pool njoy\n  depth = 1\n" in (case.run_folder / "build.ninja").read_text(),
          "--jobs 1 does not give a pool of depth 1")
    run = subprocess.run(["ninja", "-j", "8"], cwd=case.run_folder, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=RUN_SECONDS)
    said = run.stdout.decode("latin-1")
    check(run.returncode == 0, f"ninja ended with {run.returncode}: {said}")
    check("FAILED" not in said, f"ninja calls the summary failed: {said}")
    check("key  label  MAT  class" in said, f"ninja's summary shows no table: {said}")
    first, second = case.status("125"), case.status("h1b")
    check(first["class"] == "ok" and second["class"] == "ok", f"the runs: {first} {second}")
    runs = sorted([(float(s["started"]), float(s["ended"])) for s in (first, second)])
    check(runs[0][1] <= runs[1][0], f"the runs overlap in a pool of depth 1: {runs}")
    summary = subprocess.run([case.njdeck, "--njoy-summary", str(case.run_folder)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
    check(summary.returncode == 4, f"njdeck --njoy-summary ended with {summary.returncode}")


def case_label_of_another_isotope(case):
    """The label 1-H-2 on MAT 125 (the tape of ZA 1001) is warned about; NJOY still runs."""
    case.both_tapes()
    status, out, err = case.njdeck_run(material_list(block("125", label="1-H-2")))
    check(status == 4, f"exit status {status}, not 4: {err}")
    check("1-H-2" in err and "1001" in err, f"no warning names the label and ZA: {err!r}")
    check(row_class(table_rows(out), "125") == "ok", f"the table is {out!r}")


def case_keys_not_plain(case):
    """Keys that are no plain file name, and a deck name used twice, are not processed."""
    case.both_tapes()
    blocks = [block(key) for key in ("-x", ".h", "..", "../x", "h", "h")]
    status, out, err = case.njdeck_run(material_list(*blocks))
    check(status == 4, f"exit status {status}, not 4: {err}")
    lines = [line for line in err.splitlines() if "is not processed by --njoy" in line]
    check(len(lines) == 5, f"not one warning per refused key: {err!r}")
    rows = out.splitlines()[1:]
    check(len(rows) == 6 and all(" not processed " in row for row in rows), f"the table: {out!r}")
    check(set(os.listdir(case.run_folder / "lib")) == JOINED, "lib/ holds a refused key's file")
    check("build lib/" not in (case.run_folder / "build.ninja").read_text(),
          "a refused key is planned")


def case_needs(case):
    """NJOY that is not there, or no --tapes: one line that says what to do, status 8, before
    any deck is written; NJOY set to a name that is no program is named, and why."""
    case.both_tapes()
    text = material_list(block("125"))
    njoy = case.njoy
    for given, why in (("./bin/njoy", "names no file"), (str(case.work), "is a folder"),
                       (str(case.work / "tapes" / NEUTRON), "is not executable"),
                       ("njoy-2016", "is no program on the PATH")):
        case.njoy = given
        status, out, err = case.njdeck_run(text)
        check(status == 8 and err == f"--njoy needs NJOY; NJOY is set to {given}, which {why}; "
              "set it to the path of NJOY2016's program.\n", f"exit status {status}: {err!r}")
    case.njoy = ""
    env_path = os.environ["PATH"]
    os.environ["PATH"] = "/nonexistent"
    try:
        status, out, err = case.njdeck_run(text)
    finally:
        os.environ["PATH"] = env_path
    check(status == 8 and err == "--njoy needs NJOY; build NJOY2016 and set NJOY=/path/to/njoy, "
          "or put njoy on the PATH.\n", f"exit status {status}: {err!r}")
    case.njoy = njoy
    status, out, err = case.njdeck_run(text, tapes=False)
    check(status == 8 and err == "--njoy needs the folders of the ENDF tapes; give them with "
          "--tapes DIR.\n", f"exit status {status}: {err!r}")
    check(not (case.run_folder / "125.nji").exists(), "a deck was written")


def stop_during_runs(case, send, signal_number):
    """Stops njdeck with send(pid) while two long NJOY runs go and a short one has finished:
    ninja and NJOY end, lib/ holds only whole sets of files, the table shows the finished run
    and the stopped ones as not run, and njdeck dies by the signal."""
    case.both_tapes()
    seven = "1.0e10 1.0e5 1.0e4 1000 100 10 1"
    blocks = [block("125")] + [block(f"s{i}", nsigz=7, sigz=seven) for i in range(2)]
    (case.run_folder / "materials.txt").write_text(material_list(*blocks))
    env = dict(os.environ, NJOY=case.njoy)
    run = subprocess.Popen([case.njdeck, "--njoy", "--jobs", "3", "--tapes", str(case.tapes),
                            "materials.txt"], cwd=case.run_folder, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.monotonic() + 120
    while not (case.run_folder / "log" / "125.status").exists():
        check(time.monotonic() < deadline and run.poll() is None, "the first run never ended")
        time.sleep(0.1)
    time.sleep(1)
    send(run.pid)
    out, err = run.communicate(timeout=120)
    name = signal.Signals(signal_number).name
    check(run.returncode == -signal_number, f"exit {run.returncode}, not by {name}: {err!r}")
    check(f"stopped by signal {name}".encode() in err, f"no stop line: {err!r}")
    rows = table_rows(out.decode())
    check(row_class(rows, "125") == "ok", f"the table: {out!r}")
    check(row_class(rows, "s0") == "not" and row_class(rows, "s1") == "not",
          f"the runs going at the stop were not ended: {out!r}")
    names = os.listdir(case.run_folder / "lib")
    check(not [n for n in names if n.startswith(".")], f"lib/ holds a part-written file: {names}")
    for key in ["125", "s0", "s1"]:
        have = [case.lib(key + s).exists() for s in SUFFIXES]
        check(all(have) or not any(have), f"lib/ holds part of {key}'s files: {names}")
    check(case.status("s0") is None, "a stopped run left a status file")
    left = processes_of_session(run.pid)
    check(not left, f"processes of the run are left: {left}")


def case_stop_leaves_lib_whole(case):
    """SIGINT to njdeck and ninja at once, as Ctrl-C sends it."""
    stop_during_runs(case, lambda pid: os.killpg(pid, signal.SIGINT), signal.SIGINT)


def case_sigterm_passed_on(case):
    """SIGTERM to njdeck alone, which passes it on to ninja."""
    stop_during_runs(case, lambda pid: os.kill(pid, signal.SIGTERM), signal.SIGTERM)


def case_list_piped_into_njoy(case):
    """njdeck --list of the two hydrogen tapes, piped into njdeck --njoy reading standard input
    (-): the one block the tapes give is processed into its five files."""
    case.both_tapes()
    env = dict(os.environ, NJOY=case.njoy)
    lister = subprocess.Popen([case.njdeck, "--list", "--tapes", str(case.tapes)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    run = subprocess.run([case.njdeck, "--njoy", "--tapes", str(case.tapes), "-"],
                         stdin=lister.stdout, cwd=case.run_folder, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_SECONDS)
    lister.stdout.close()
    list_err = lister.stderr.read().decode("latin-1")
    check(lister.wait() == 0 and list_err == "", f"--list ended with {lister.returncode}: {list_err}")
    out, err = run.stdout.decode("latin-1"), run.stderr.decode("latin-1")
    check(run.returncode == 0, f"exit status {run.returncode}; standard error: {err}")
    rows = table_rows(out)
    check(list(rows) == ["125"] and row_class(rows, "125") == "ok", f"the table is {out!r}")
    check_h1_outputs(case, "125")


CASES = cases_in(globals())


def start(name, njdeck, njoy, tapes):
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"njdeck-njoy-{name}-"))
    return Case(work, njdeck, njoy, tapes), work


if __name__ == "__main__":
    sys.exit(run_cases(CASES, __doc__, 3, start, "njoy mode"))
