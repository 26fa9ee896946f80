#!/usr/bin/env python3
"""njdeck --njoy --slurm on the one-node Slurm of the slurm label, with NJOY2016 and the
hydrogen tapes: each case in a fresh folder of the bed's unprivileged user, who runs njdeck
with nothing of this environment but the bed's configuration, and whose jobs are submitted
with --export=NONE (SBATCH_EXPORT), so that a task finds everything through the plan's paths.

Usage: njoy_slurm.py <case> <bed pointer> <njdeck> <njoy> <folder of the ENDF tapes>
"""

import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "njoy"))
from njoy_common import (  # noqa: E402  (the njoy label's tapes, blocks and checks)
    NEUTRON, RUN_SECONDS, SUFFIXES, TapeCopies, block, cases_in, check, material_list,
    mtimes, run_cases, status_of, table_columns, table_rows)

SEVEN = "1.0e10 1.0e5 1.0e4 1000 100 10 1"
TEN = "1.0e10 1.0e6 1.0e5 3.0e4 1.0e4 3000 1000 100 10 1"
# The bound of the NJOY runs of the decks that fail: H-1 with one sigma-zero value takes about
# 3 s, with ten several times the bound.
BOUND = "12"


class Bed:
    def __init__(self, pointer):
        folder = pathlib.Path(pathlib.Path(pointer).read_text().strip())
        self.vars = dict(line.split("=", 1) for line in (folder / "env").read_text().split())
        self.work = folder / "work"
        self.user = pwd.getpwnam(self.vars["BED_USER"])

    def env(self, **more):
        return {"PATH": "/usr/local/bin:/usr/bin:/bin", "SLURM_CONF": self.vars["SLURM_CONF"],
                **more}

    def run(self, args, cwd, background=False, **env):
        """A command as the bed's user, with only the bed's variables and env."""
        command = ["runuser", "-u", self.user.pw_name, "--", "env", "-i",
                   *(f"{k}={v}" for k, v in self.env(**env).items()), *args]
        if background:
            return subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        run = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=RUN_SECONDS)
        return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")

    def folder(self, name):
        path = pathlib.Path(tempfile.mkdtemp(prefix=name + ".", dir=self.work))
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        path.chmod(0o755)
        return path

    def reachable(self, program):
        """The bed's user can run the program where it is."""
        return subprocess.run(["runuser", "-u", self.user.pw_name, "--", "test", "-x", program],
                              check=False).returncode == 0

    def bin(self):
        """The bed's folder of program copies, mode 0755."""
        folder = self.work.parent / "bin"
        folder.mkdir(exist_ok=True)
        folder.chmod(0o755)
        return folder

    def program_copy(self, program):
        """The program, or a copy of it that the bed's user can run: the build tree may lie
        under a folder that only root may enter."""
        if self.reachable(program):
            return program
        copy = self.bin() / pathlib.Path(program).name
        shutil.copy(program, copy)
        copy.chmod(0o755)
        return str(copy)

    def njoy_copy(self, njoy):
        """NJOY, or where the bed's user cannot run it, a copy with the shared objects it
        loads from outside the system's folders (NJOY2016's libnjoy.so, found by a run path
        into its build tree), run by a script that points the loader at them."""
        if self.reachable(njoy):
            return njoy
        folder = self.bin() / "njoy"
        (folder / "lib").mkdir(parents=True, exist_ok=True)
        for path in [folder, folder / "lib"]:
            path.chmod(0o755)
        listed = subprocess.run(["ldd", njoy], stdout=subprocess.PIPE, check=True).stdout.decode()
        for line in listed.splitlines():
            words = line.split()
            if len(words) >= 3 and words[1] == "=>" and not words[2].startswith(("/lib", "/usr")):
                shutil.copy(words[2], folder / "lib")
        shutil.copy(njoy, folder / "njoy.program")
        script = folder / "njoy"
        script.write_text(f"#!/bin/sh\nLD_LIBRARY_PATH='{folder}/lib' exec '{folder}/njoy.program' \"$@\"\n")
        for path in [script, folder / "njoy.program", *(folder / "lib").iterdir()]:
            path.chmod(0o755)
        return str(script)

    def unfinished(self):
        """The tasks of the bed that are pending or running."""
        out = subprocess.run(["squeue", "-h", "-r", "-o", "%i %T"], stdout=subprocess.PIPE,
                             env=dict(os.environ, SLURM_CONF=self.vars["SLURM_CONF"]),
                             check=True).stdout.decode()
        return out.split("\n")[:-1]

    def jobs(self):
        """The job ids the controller knows, finished ones too."""
        out = subprocess.run(["squeue", "-h", "-t", "all", "-o", "%F"], stdout=subprocess.PIPE,
                             env=dict(os.environ, SLURM_CONF=self.vars["SLURM_CONF"]),
                             check=True).stdout.decode()
        return set(out.split())


class Case(TapeCopies):
    def __init__(self, bed, njdeck, njoy, tapes, name):
        self.bed = bed
        self.njdeck = bed.program_copy(njdeck)
        self.njoy = bed.njoy_copy(njoy)
        self.source_tapes = pathlib.Path(tapes)
        self.top = bed.folder(name)
        self.tapes = self.top / "tapes"
        self.tapes.mkdir()

    def run_folder(self, name):
        path = self.top / name
        path.mkdir(mode=0o755)
        path.chmod(0o755)
        os.chown(path, self.bed.user.pw_uid, self.bed.user.pw_gid)
        return path

    def njdeck_run(self, folder, text, *options, slurm=True, background=False, **env):
        (folder / "materials.txt").write_text(text)
        args = [self.njdeck, "--njoy", *(["--slurm"] if slurm else []), *options,
                "--tapes", str(self.tapes), "materials.txt"]
        ran = self.bed.run(args, folder, background=background, NJOY=self.njoy,
                           SBATCH_EXPORT="NONE", **env)
        if slurm and not background:
            check(self.bed.unfinished() == [],
                  f"njdeck ended before its tasks: {self.bed.unfinished()}; {ran[2]}")
        return ran


# What differs from run to run: the seconds, and NJOY's warnings in the listing of the run
# that the time bound stops somewhere in purr.
# NJOY's objects too: a run that fails at once may end before the job sees what it maps.
VARYING = ("seconds", "njoy_seconds", "job_seconds", "started", "ended", "peak_memory",
           "njoy_object")


def without_varying(rows, ran=None):
    """The table's or log/summary.tsv's rows without what differs from run to run; ran gives
    the keys whose ran column is to be "earlier" (their outputs are an earlier run's)."""
    kept = {}
    for key, row in rows.items():
        row = {name: value for name, value in row.items() if name not in VARYING}
        if row.get("class", "").startswith("timeout"):
            row.pop("warnings", None)
            row.pop("njoy_warnings", None)
        if ran and key in ran:
            row["ran"] = "earlier"
        kept[key] = row
    return kept


def tsv_rows(text):
    lines = [line.split("\t") for line in text.splitlines()]
    return {row[0]: dict(zip(lines[0], row)) for row in lines[1:]}


def manifest_keys(folder):
    return [line.split("\t")[0] for line in (folder / "slurm" / "manifest.tsv").read_text().splitlines()]


def three_decks(case):
    """H-1, a deck whose tape is cut (it fails as NJOY reads the tape) and one with ten
    sigma-zero values (it runs out of the time bound)."""
    case.both_tapes()
    case.copy_tape(NEUTRON, to="cut.endf", lines=4000, mat=(125, 126))
    return material_list(block("H1"), block("cut", mats="126 100"),
                         block("slow", nsigz=10, sigz=TEN))


def case_array_as_local(case):
    """The three decks as job arrays give the local run's table, summary, lib/xsdir and exit
    status; the array of three is split (the bed takes two tasks an array); a second
    submission runs only the failures; with nothing to run, nothing is submitted."""
    materials = three_decks(case)
    local = case.run_folder("local")
    slurm = case.run_folder("slurm")
    want_status, want_out, want_err = case.njdeck_run(local, materials, "--timeout", BOUND,
                                                      slurm=False)
    check(want_status == 8, f"the local run's exit status {want_status}: {want_err}")
    rows = table_rows(want_out)
    check([rows[k].split()[3] for k in ("H1", "cut", "slow")] == ["ok", "runtime", "timeout"],
          f"the local run's table (the decks fail in other ways than this test expects):\n"
          f"{want_out}")

    status, out, err = case.njdeck_run(slurm, materials, "--timeout", BOUND)
    check(status == want_status, f"exit status {status}, not {want_status}: {err}")
    check(without_varying(table_columns(out)) == without_varying(table_columns(want_out)),
          f"the table is\n{out}\nnot\n{want_out}")
    check(manifest_keys(slurm) == ["slow", "H1", "cut"],
          f"the manifest does not stand longest first: {manifest_keys(slurm)}")
    for name in ("summary.tsv",):
        got = without_varying(tsv_rows((slurm / "log" / name).read_text()))
        want = without_varying(tsv_rows((local / "log" / name).read_text()))
        check(got == want, f"log/{name} is {got}, not {want}")
    check((slurm / "lib" / "xsdir").read_text() == (local / "lib" / "xsdir").read_text(),
          "lib/xsdir differs from the local run's")
    check(sorted(os.listdir(slurm / "lib")) == sorted(os.listdir(local / "lib")),
          f"lib/ holds {sorted(os.listdir(slurm / 'lib'))}, not {sorted(os.listdir(local / 'lib'))}")
    for key in ("cut", "slow"):
        got = without_varying({key: status_of(slurm, key)})
        want = without_varying({key: status_of(local, key)})
        check(got == want, f"{key}'s status {status_of(slurm, key)}, not {status_of(local, key)}")
    arrays = {name.split("-")[1].split("_")[0] for name in os.listdir(slurm / "log")
              if name.startswith("slurm-")}
    check(len(arrays) == 2, f"the tasks' outputs are of the jobs {arrays}, not of two arrays")
    check(re.search(r"3 tasks submitted to Slurm as jobs \d+ \d+;", err), f"standard error: {err}")

    # The second submission waits in the queue for a few seconds behind a job that takes the
    # node's whole memory, as on a busy cluster, while the first one's status files of the
    # failures are still there.
    first = mtimes(slurm, "H1")
    busy = case.bed.run(["sbatch", "--export=NONE", "--mem=2048M", "--output=/dev/null",
                         "--wrap", "sleep 5"], slurm)
    check(busy[0] == 0, f"the job that takes the node: {busy}")
    status, out, err = case.njdeck_run(slurm, materials, "--timeout", BOUND)
    check(status == want_status, f"the second submission's exit status {status}: {err}")
    check(sorted(manifest_keys(slurm)) == ["cut", "slow"],
          f"the second manifest: {manifest_keys(slurm)}")
    check("2 tasks submitted" in err, f"the second submission: {err}")
    check(mtimes(slurm, "H1") == first, "the second submission ran H1 again")
    # H1 did not run again: its row says so, and only its row.
    check(without_varying(table_columns(out)) ==
          without_varying(table_columns(want_out), ran={"H1"}),
          f"the second table is\n{out}")

    jobs = case.bed.jobs()
    status, out, err = case.njdeck_run(slurm, material_list(block("H1")))
    # The folder still holds the other two decks, which a checked run names (88): status 4.
    check(status == 4 and "cut.nji, slow.nji" in err, f"H1 alone: exit status {status}: {err}")
    check("nothing to submit" in err, f"H1 alone: {err}")
    check(case.bed.jobs() == jobs, "H1 alone submitted a job")
    check(manifest_keys(slurm) == [], "H1 alone: the manifest is not empty")
    check(table_rows(out)["H1"].split()[3] == "ok", f"H1 alone: the table is\n{out}")


def case_cancelled(case):
    """A task cancelled with scancel while NJOY runs is reported as killed by SIGTERM, with
    Slurm's word for it; njdeck ends with 8 after its table."""
    case.both_tapes()
    folder = case.run_folder("run")
    before = case.bed.jobs()
    run = case.njdeck_run(folder, material_list(block("slow", nsigz=7, sigz=SEVEN)),
                          background=True)
    deadline = time.monotonic() + 120
    job = None
    while job is None:
        check(time.monotonic() < deadline and run.poll() is None,
              f"the task never ran: {run.poll()}")
        running = subprocess.run(["squeue", "-h", "-t", "R", "-o", "%F"], stdout=subprocess.PIPE,
                                 env=dict(os.environ, SLURM_CONF=case.bed.vars["SLURM_CONF"]))
        new = set(running.stdout.decode().split()) - before
        if new and (folder / "work" / "slow").exists():
            job = new.pop()
        time.sleep(0.2)
    time.sleep(1)
    cancelled = case.bed.run(["scancel", job], folder)
    check(cancelled[0] == 0, f"scancel: {cancelled}")
    out, err = run.communicate(timeout=120)
    out, err = out.decode(), err.decode()
    check(run.returncode == 8, f"exit status {run.returncode}, not 8: {err}")
    row = table_rows(out)["slow"]
    check(" killed by SIGTERM " in row and row.endswith(" Slurm: CANCELLED"),
          f"the table row is {row!r}")
    check(status_of(folder, "slow")["class"] == "killed by SIGTERM", status_of(folder, "slow"))
    check(not any((folder / "lib" / ("slow" + s)).exists() for s in SUFFIXES),
          "lib/ holds a cancelled run's file")
    deadline = time.monotonic() + 30
    while subprocess.run(["pgrep", "-u", case.bed.user.pw_name, "-x", "njoy"],
                         stdout=subprocess.DEVNULL).returncode == 0:
        check(time.monotonic() < deadline, "NJOY still runs after the task was cancelled")
        time.sleep(0.2)


def wait_for(what, condition, seconds=120):
    deadline = time.monotonic() + seconds
    while not condition():
        check(time.monotonic() < deadline, f"{what} never came")
        time.sleep(0.2)


def case_earlier_submission(case):
    """While a hand submission of the plan's script from the folder is queued, a new
    submission is refused before any deck is written, naming the job and the scancel command;
    once it is cancelled, the run submits its own, whose tasks read a manifest of their own,
    removed when they end."""
    case.both_tapes()
    folder = case.run_folder("run")
    materials = material_list(block("H1"))
    status, out, err = case.njdeck_run(folder, materials, "--plan")
    check(status == 0, f"--plan --slurm: exit status {status}: {err}")
    status, held, err = case.bed.run(["sbatch", "--parsable", "--hold", "--export=NONE",
                                      "slurm/njdeck.sbatch"], folder)
    check(status == 0, f"the hand submission: {err}")
    job = held.strip().split(";")[0]
    (folder / "H1.nji").unlink()
    status, out, err = case.bed.run([case.njdeck, "--njoy", "--slurm", "--tapes", str(case.tapes),
                                     "materials.txt"], folder, NJOY=case.njoy,
                                    SBATCH_EXPORT="NONE")
    check(status == 8 and err == "--njoy needs the tasks of the earlier Slurm submission from "
          f"this folder to end first; the job {job} is queued or running: wait for them to end, "
          f"or cancel them with scancel {job}.\n", f"exit status {status}: {err!r}")
    check(not (folder / "H1.nji").exists(), "the refused run wrote a deck")
    check(case.bed.run(["scancel", job], folder)[0] == 0, "scancel failed")
    wait_for("the end of the held job", lambda: case.bed.unfinished() == [])

    run = case.njdeck_run(folder, materials, background=True)
    wait_for("the submission's manifest",
             lambda: [n for n in os.listdir(folder / "slurm") if n.startswith("manifest-")])
    own = [n for n in os.listdir(folder / "slurm") if n.startswith("manifest-")]
    check(re.fullmatch(r"manifest-[0-9a-f]+\.tsv", own[0]) is not None, f"the manifests: {own}")
    out, err = run.communicate(timeout=RUN_SECONDS)
    check(run.returncode == 0, f"exit status {run.returncode}: {err}")
    check(table_rows(out.decode())["H1"].split()[3] == "ok", f"the table: {out}")
    check(sorted(os.listdir(folder / "slurm")) == ["manifest.tsv", "njdeck.sbatch"],
          f"slurm/ holds {os.listdir(folder / 'slurm')} after the tasks ended")


def case_cancelled_before_start(case):
    """Ctrl-C while one task runs and the other waits for it (--jobs 1): the running one is
    killed by SIGTERM, the one that never started is not run, whatever Slurm calls it."""
    case.both_tapes()
    folder = case.run_folder("run")
    run = case.njdeck_run(folder, material_list(block("slow", nsigz=7, sigz=SEVEN), block("H1")),
                          "--jobs", "1", background=True)
    wait_for("the slow run's start", lambda: (folder / "log" / "slow.started").exists())
    time.sleep(1)
    check(not (folder / "log" / "H1.started").exists(), "H1 started beside the slow run")
    # To njdeck itself, not to runuser, which started it (env execs njdeck).
    found = subprocess.run(["pgrep", "-P", str(run.pid), "-x", "njdeck"],
                           stdout=subprocess.PIPE).stdout.split()
    check(len(found) == 1, f"njdeck's processes: {found}")
    os.kill(int(found[0]), signal.SIGINT)
    out, err = run.communicate(timeout=RUN_SECONDS)
    out, err = out.decode(), err.decode()
    check(run.returncode in (-signal.SIGINT, 128 + signal.SIGINT),
          f"exit {run.returncode}, not by SIGINT: {err}")
    rows = table_rows(out)
    check(" killed by SIGTERM " in rows["slow"], f"the slow row: {rows['slow']!r}")
    check(rows["H1"].split()[3:5] == ["not", "run"], f"the H1 row: {rows['H1']!r}")
    check(status_of(folder, "H1") is None, f"H1's status {status_of(folder, 'H1')}")


def case_plan_paths(case):
    """--plan --slurm writes the arrays' files and submits nothing; every path of the plan is
    absolute, so that the script submitted by hand from another folder runs the plan; an array
    that sbatch refuses ends the run with 78."""
    case.both_tapes()
    folder = case.run_folder("run")
    before = case.bed.jobs()
    status, out, err = case.njdeck_run(folder, material_list(block("H1")), "--plan",
                                       "--jobs", "2", "--timeout", "100")
    check(status == 0, f"exit status {status}: {err}")
    check(out == "", f"--plan wrote on standard output: {out!r}")
    check(case.bed.jobs() == before, "--plan submitted a job")
    rows = (folder / "slurm" / "manifest.tsv").read_text().splitlines()
    check(len(rows) == 1, f"the manifest is {rows}")
    words = rows[0].split("\t")
    check(words[0] == "H1" and words[1].startswith("/") and words[2] == "--njoy-run",
          f"the row is {words}")
    for option, value in zip(words[3::2], words[4::2]):
        if option in ("--deck", "--neutron", "--photo", "--njoy", "--folder"):
            check(value.startswith("/"), f"{option} {value} is not absolute")
    script = (folder / "slurm" / "njdeck.sbatch").read_text()
    for directive in ("--array=0-0%2", "--time=3", f"--chdir={folder}",
                      "--output=log/slurm-%A_%a.out"):
        check(f"#SBATCH {directive}\n" in script, f"the script lacks {directive}:\n{script}")
    check(f"folder='{folder}'\n" in script, f"the script:\n{script}")

    status, out, err = case.bed.run(["sbatch", "--parsable", "--export=NONE",
                                     str(folder / "slurm" / "njdeck.sbatch")], "/")
    check(status == 0, f"sbatch: {err}")
    deadline = time.monotonic() + RUN_SECONDS
    while status_of(folder, "H1") is None:
        check(time.monotonic() < deadline, "the task submitted by hand never ended")
        time.sleep(0.5)
    check(status_of(folder, "H1")["class"] == "ok", status_of(folder, "H1"))
    status, out, err = case.bed.run([case.njdeck, "--njoy-summary", str(folder)], "/")
    check(status == 0 and table_rows(out)["H1"].split()[3] == "ok",
          f"the summary after the task: {status} {out} {err}")

    # More memory than the node has: sbatch refuses, and nothing stays pending or running.
    status, out, err = case.njdeck_run(folder, material_list(block("H1"), block("big")),
                                       "--mem", "4G")
    check(status == 8 and "--njoy needs Slurm to take its job arrays; sbatch: error: " in err,
          f"a refused array: exit status {status}: {err}")
    check(case.bed.unfinished() == [], f"a refused array left {case.bed.unfinished()}")


CASES = cases_in(globals())


def start(name, pointer, njdeck, njoy, tapes):
    case = Case(Bed(pointer), njdeck, njoy, tapes, name)
    return case, case.top


if __name__ == "__main__":
    sys.exit(run_cases(CASES, __doc__, 4, start, "slurm", timed=True, kept=" until the bed stops"))
