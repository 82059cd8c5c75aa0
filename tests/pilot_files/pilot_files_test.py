#!/usr/bin/env python3
"""The pilot's files under qelsim: every file option given a bad path, every
output that is an input or another output, modes and options that do not go
together, and a run stopped by Ctrl-C. Each case checks the exit status, the
message (option, file and reason) and that every file is byte for byte as it was.

Usage: pilot_files_test.py --qelsim CMD --examples DIR [--wine] WORKDIR
CMD runs qelsim (a wrapper script under Wine). Under Wine, run as root, the
permissions do not hold and links are Unix's: the unreadable, read-only and
linked cases run natively only, and so do the parsing cases and Ctrl-C, whose
code is the same on every platform; Wine adds letter case.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--qelsim", required=True)
parser.add_argument("--examples", required=True)
parser.add_argument("--wine", action="store_true")
parser.add_argument("work")
args = parser.parse_args()

work = os.path.abspath(args.work)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
os.chmod(work, 0o777)
os.chdir(work)

EX = args.examples
shutil.copy(os.path.join(EX, "Qel.ini"), "Qel.ini")
shutil.copy(os.path.join(EX, "flight.csv"), "f.csv")
os.makedirs("FOLDER")
open("empty", "wb").close()
with open("old.svg", "wb") as f:
    f.write(b"<svg>the pilot's old map</svg>\n")
with open("epoch.csv", "wb") as f:
    f.write(b"time,lat,lon,vis_sm\r\n0,51.5,-0.4,10\r\n1702450000,51.5,-0.4,10\r\n")
with open("late.csv", "wb") as f:
    f.write(b"time,lat,lon,vis_sm\r\n0,51.5,-0.4,10\r\n99999999999,51.5,-0.4,10\r\n")
if not args.wine:
    os.link("f.csv", "f-link.csv")
    os.symlink("Qel.ini", "ini-link")
    shutil.copy("f.csv", "locked.csv")
    os.chmod("locked.csv", 0)
    os.makedirs("readonly")
    os.chmod("readonly", 0o555)

# Running as root, permissions are not enforced: run qelsim as nobody instead.
as_user = []
if not args.wine and os.geteuid() == 0 and shutil.which("setpriv"):
    as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    for f in os.listdir("."):
        if f not in ("locked.csv", "readonly"):
            os.chmod(f, 0o777 if os.path.isdir(f) else 0o666)


def snapshot():
    state = {}
    for root, dirs, files in os.walk(work):
        for name in files:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    state[path] = f.read()
            except OSError:
                state[path] = None
        for name in dirs:
            state[os.path.join(root, name) + "/"] = "folder"
    return state


failures = 0
ran = 0


def case(name, argv, status, stderr, env=None, privileged=False, writes=False, qelsim=None,
         given=None):
    """Runs qelsim (or the copy `qelsim`), with `given` bytes as its input; expects
    `status` and stderr matching `stderr`, and, for a refusal (unless it
    `writes`), every file in the work folder as it was."""
    global failures, ran
    ran += 1
    before = snapshot()
    command = ([] if privileged else as_user) + [qelsim or args.qelsim] + argv
    environment = dict(os.environ, **(env or {}))
    try:
        done = subprocess.run(command, capture_output=True, timeout=600, env=environment,
                              input=given if given is not None else b"")
    except subprocess.TimeoutExpired:
        print(f"FAIL {name}: qelsim did not end in 600 s")
        failures += 1
        return
    err = done.stderr.decode(errors="replace").replace("\r\n", "\n")
    problems = []
    if done.returncode != status:
        problems.append(f"exit status {done.returncode}, expected {status}")
    if not re.search(stderr, err):
        problems.append(f"stderr does not match {stderr!r}")
    if "terminate called" in err or "basic_filebuf" in err:
        problems.append("an exception escaped")
    if status != 0 and not writes:
        after = snapshot()
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                problems.append(f"{path} changed")
    if problems:
        failures += 1
        print(f"FAIL {name}: {'; '.join(problems)}\n  argv: {argv}\n  stderr: {err}")
    else:
        print(f"ok   {name}")


Q = re.escape
# --- Every file option given every kind of bad path: option, file and reason.
inputs = [
    ("--ini", ["--ini"], None),
    ("--flight", ["--flight"], "a flight needs"),
    ("--check", ["--check"], None),
    ("--explain", ["--explain"], "a log of the module"),
    ("--airports", ["--port", "EGLL", "--airports"], "an airport table needs"),
    ("--module", ["--module"], "a module library"),
]
for option, argv, empty_refusal in inputs:
    case(f"{option} folder", argv + ["FOLDER"], 2, f"^qelsim: {Q(option)} FOLDER: is a folder\n$")
    case(f"{option} missing", argv + ["nowhere"], 2,
         f"^qelsim: {Q(option)} nowhere: does not exist\n$")
    if empty_refusal:
        case(f"{option} empty", argv + ["empty"], 2,
             f"^qelsim: {Q(option)} empty: is empty: {Q(empty_refusal)}")
    if as_user:
        case(f"{option} unreadable", argv + ["locked.csv"], 2,
             f"^qelsim: {Q(option)} locked.csv: cannot be read: Permission denied\n$")
route = ["--route", "EGLL,EGKK"]
for option, argv in [("--map", ["--map"]), ("--write-flight", route + ["--write-flight"])]:
    case(f"{option} folder", argv + ["FOLDER"], 2, f"^qelsim: {Q(option)} FOLDER: is a folder\n$")
    case(f"{option} missing folder", argv + ["nowhere/out"], 2,
         f"^qelsim: {Q(option)} nowhere/out: the folder [^\n]*nowhere does not exist\n$")
    if as_user:
        case(f"{option} read-only folder", argv + ["readonly/out"], 2,
             f"^qelsim: {Q(option)} readonly/out: cannot be written: Permission denied\n$")
case("--dir a file", ["--dir", "f.csv"], 2, "^qelsim: --dir f.csv: is not a folder\n$")

# --- An output that is an input or the other output: refused before anything is written.
same = "is the same file as"
case("map over the port list", ["--ini", "Qel.ini"] + route + ["--map", "Qel.ini"], 2,
     f"^qelsim: --map Qel.ini: {same} --ini Qel.ini: an output never replaces an input\n$")
case("written flight over the port list",
     ["--ini", "Qel.ini"] + route + ["--write-flight", "Qel.ini"], 2,
     f"^qelsim: --write-flight Qel.ini: {same} --ini Qel.ini")
case("map over the flight", ["--flight", "f.csv", "--map", "f.csv"], 2,
     f"^qelsim: --map f.csv: {same} --flight f.csv")
case("map over the flight, spelt otherwise", ["--flight", "f.csv", "--map", "./FOLDER/../f.csv"],
     2, f"^qelsim: --map ./FOLDER/../f.csv: {same} --flight f.csv")
case("two outputs, one file", route + ["--map", "x.svg", "--write-flight", "x.svg"], 2,
     f"^qelsim: --map x.svg: {same} --write-flight x.svg: each output needs a file of its own\n$")
case("map over the airport table", route + ["--airports", "at.tsv", "--map", "at.tsv"], 2,
     "^qelsim: --airports at.tsv: does not exist\n$")
case("map over the module", ["--module", "f.csv", "--map", "f.csv"], 2,
     f"^qelsim: --map f.csv: {same} --module f.csv")
if not args.wine:
    case("map over a hard link of the flight", ["--flight", "f.csv", "--map", "f-link.csv"], 2,
         f"^qelsim: --map f-link.csv: {same} --flight f.csv")
    case("map over a symbolic link to the port list", ["--ini", "Qel.ini", "--map", "ini-link"], 2,
         f"^qelsim: --map ini-link: {same} --ini Qel.ini")
os.makedirs("sim/modules")
shutil.copy("f.csv", "sim/modules/Qel.ini")
for made in ("sim", "sim/modules", "sim/modules/Qel.ini"):
    os.chmod(made, 0o777 if os.path.isdir(made) else 0o666)
case("map over the module's log", ["--dir", "sim", "--map", "sim/modules/Qel.log"], 2,
     f"^qelsim: --map sim/modules/Qel.log: {same} the module's log [^\n]*Qel.log, which the run "
     "writes itself\n$")
case("a different Qel.ini in --dir", ["--dir", "sim", "--ini", "Qel.ini"], 2,
     "^qelsim: --ini [^\n]*Qel.ini: [^\n]*sim[/\\\\]modules[/\\\\]Qel.ini is there already, and is another "
     "file")
case("--ini none over the folder's Qel.ini", ["--dir", "sim", "--ini", "none"], 2,
     "^qelsim: --ini none: [^\n]*Qel.ini exists, and the run would remove it")
os.makedirs("bare/modules")
for made in ("bare", "bare/modules"):
    os.chmod(made, 0o777)
case("map over the example's copy in --dir", ["--dir", "bare", "--map", "bare/modules/Qel.ini"], 2,
     f"^qelsim: --map bare/modules/Qel.ini: {same} the port list's copy [^\n]*Qel.ini, which the "
     "run writes itself\n$")

if args.wine:
    # What differs on Windows: file names compared without regard to letter case.
    case("map over the flight, in capitals", ["--flight", "f.csv", "--map", "F.CSV"], 2,
         f"^qelsim: --map F.CSV: {same} --flight f.csv")
    # The rest is the same code on every platform, and each start costs seconds under Wine.
    print(f"{ran - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)

# --- The airport table beside qelsim, which --check reads unasked: a copy of qelsim
# with a table of its own, so that a fault overwrites only the copy's.
os.makedirs("bin")
shutil.copy(args.qelsim, "bin/qelsim")
shutil.copy(os.path.join(os.path.dirname(args.qelsim), "airports.tsv"), "bin/airports.tsv")
os.chmod("bin", 0o777)
os.chmod("bin/airports.tsv", 0o666)
case("--check's report over the airport table beside qelsim",
     ["--check", "Qel.ini", "--report", "bin/airports.tsv"], 2,
     f"^qelsim: --report bin/airports.tsv: {same} the airport table [^\n]*airports.tsv: an output "
     "never replaces an input\n$", qelsim=os.path.abspath("bin/qelsim"))

# --- A pipe is read whole: nothing of it is taken to see whether it can be read.
with open("Qel.ini", "rb") as f:
    listed = f.read()
case("--check from a pipe", ["--check", "/dev/stdin"], 0, "^$", privileged=True, given=listed)

# --- Bounds: a flight's time column capped as --seconds is.
for name in ("epoch.csv", "late.csv"):
    case(f"flight time {name}", ["--flight", name], 2,
         f"^qelsim: {Q(name)}:3: time [0-9]+ is beyond 100000000 seconds")

# --- Modes and options that do not go together, and options given twice.
case("--check with a route", ["--check", "Qel.ini", "--route", "EGLL,XXXX"], 2,
     "^qelsim: --route: only with a dry run, not with --check\n$")
case("--check with --explain", ["--check", "Qel.ini", "--explain", "f.csv"], 2,
     "^qelsim: --check and --explain are two modes: give one\n$")
case("--explain with --map", ["--explain", "f.csv", "--map", "x.svg"], 2,
     "^qelsim: --map: only with a dry run, not with --explain\n$")
case("--check with --map", ["--check", "Qel.ini", "--map", "x.svg"], 2,
     "^qelsim: --map: only with a dry run, not with --check\n$")
case("--check twice", ["--check", "Qel.ini", "--check", "f.csv"], 2,
     "^qelsim: --check given twice\n$")
case("--ini twice", ["--ini", "Qel.ini", "--ini", "f.csv"], 2, "^qelsim: --ini given twice\n$")
case("--port with --check", ["--port", "EGLL", "--check", "Qel.ini"], 2,
     "^qelsim: --port and --check are two modes: give one\n$")
case("--airports in a dry run without --route", ["--airports", "Qel.ini"], 2,
     "^qelsim: --airports: only with --route in a dry run\n$")
case("--airports folder with --check", ["--airports", "FOLDER", "--check", "Qel.ini"], 2,
     "^qelsim: --airports FOLDER: is a folder\n$")

# --- --report, an output of the dry run and of --check (the same checks, on every platform).
for argv in (["--report"], ["--check", "Qel.ini", "--report"]):
    mode = "--check" if "--check" in argv else "a dry run"
    case(f"--report folder with {mode}", argv + ["FOLDER"], 2, "^qelsim: --report FOLDER: is a folder\n$")
    case(f"--report missing folder with {mode}", argv + ["nowhere/r.html"], 2,
         "^qelsim: --report nowhere/r.html: the folder [^\n]*nowhere does not exist\n$")
    if as_user:
        case(f"--report read-only folder with {mode}", argv + ["readonly/r.html"], 2,
             "^qelsim: --report readonly/r.html: cannot be written: Permission denied\n$")
case("report over the checked port list", ["--check", "Qel.ini", "--report", "./Qel.ini"], 2,
     f"^qelsim: --report ./Qel.ini: {same} --check Qel.ini: an output never replaces an input\n$")
case("report over the port list", ["--ini", "Qel.ini", "--report", "Qel.ini"], 2,
     f"^qelsim: --report Qel.ini: {same} --ini Qel.ini: an output never replaces an input\n$")
case("report over the flight", ["--flight", "f.csv", "--report", "f.csv"], 2,
     f"^qelsim: --report f.csv: {same} --flight f.csv")
case("report and map one file", ["--map", "x.html", "--report", "x.html"], 2,
     f"^qelsim: --map x.html: {same} --report x.html: each output needs a file of its own\n$")
case("report over the module's log", ["--dir", "sim", "--report", "sim/modules/Qel.log"], 2,
     f"^qelsim: --report sim/modules/Qel.log: {same} the module's log")
case("report over the explained log", ["--explain", "f.csv", "--report", "f.csv"], 2,
     f"^qelsim: --report f.csv: {same} --explain f.csv: an output never replaces an input\n$")
case("--explain with --report folder", ["--explain", "f.csv", "--report", "FOLDER"], 2,
     "^qelsim: --report FOLDER: is a folder\n$")
case("--port with --report", ["--port", "EGLL", "--report", "x.html"], 2,
     "^qelsim: --report: only with a dry run, --check or --explain, not with --port\n$")
for argv, status in ((["--report", "old.html"], 0), (["--check", "f.csv", "--report", "old.html"], 2),
                     (["--explain", "f.csv", "--report", "old.html"], 2)):
    with open("old.html", "wb") as f:
        f.write(b"<p>the pilot's old report</p>\n")
    os.chmod("old.html", 0o666)
    # A check of a file that holds no port is still a check, and a file that is no
    # log is still explained: the report says so.
    case(f"a {argv[0] if argv[0] != '--report' else 'run'} replaces an old report", argv, status, "^$",
         writes=True)
    with open("old.html", "rb") as f:
        page = f.read()
    if b"the pilot's old report" in page or not page.startswith(b"<!DOCTYPE html>"):
        failures += 1
        print(f"FAIL {argv}: the old report was not replaced by a page")

# --- Outputs replaced whole after a run that went well; left alone by one that did not.
case("a run replaces an old map", ["--map", "old.svg"], 0, "^$")
with open("old.svg", "rb") as f:
    if b"the pilot's old map" in f.read():
        failures += 1
        print("FAIL a run that went well left the old map in place")
leftovers = [n for n in os.listdir(".") if n.endswith(".tmp")]
if leftovers:
    failures += 1
    print(f"FAIL temporary files left beside the map: {leftovers}")

# --- Ctrl-C: a real SIGINT at simulated second 100 through qelsim's test hook.
if not args.wine:
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    os.chmod(tmp, 0o777)
    with open("old.svg", "wb") as f:
        f.write(b"<svg>the pilot's old map</svg>\n")
    os.chmod("old.svg", 0o666)
    with open("old.html", "wb") as f:
        f.write(b"<p>the pilot's old report</p>\n")
    os.chmod("old.html", 0o666)
    hook = {"QELSIM_TEST_INTERRUPT_AT": "100", "TMPDIR": tmp}
    case("Ctrl-C", ["--map", "old.svg", "--report", "old.html"], 130,
         "^qelsim: interrupted at simulated second 100 of 1276: the module was stopped and nothing "
         "was written; its folder is removed\n$", env=hook)
    if os.listdir(tmp):
        failures += 1
        print(f"FAIL Ctrl-C left {os.listdir(tmp)} in the temporary folder")
    case("Ctrl-C with --keep", ["--keep"], 130, "the folder is kept: ", env=hook, writes=True)
    if len(os.listdir(tmp)) != 1:
        failures += 1
        print(f"FAIL Ctrl-C with --keep left {os.listdir(tmp)}")

print(f"{ran - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
