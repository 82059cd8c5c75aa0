#!/usr/bin/env python3
"""A file dropped on qelsim, as Explorer starts it: one argument, a whole path
(spaces in it), no option. Each kind is taken for what it holds and its mode's
report is written beside it; nothing is opened while QELSIM_NO_OPEN or --no-open
says so; a report's name never takes a pilot's file; what is none of the kinds is
refused with every file left as it was. Started with no argument in a folder
holding modules/Qel.ini, qelsim checks that file; with none, it flies its
example. The console wait is tested with its condition faked, never by waiting.

Usage: drop_test.py --bin DIR [--wine] WORKDIR [-- RUNNER...]
DIR holds qelsim (qelsim.exe under --wine) with its module, server, airport
table and examples; they are copied into folders of WORKDIR as a pilot would.
RUNNER runs a Windows program (scripts/wine-run ...). Under Wine, Wine's trace
of shell32's ShellExecute calls shows whether anything was opened, and names
outside plain ASCII are dropped too: one in the ANSI code page, one outside it.
The rest is the same code on every platform and runs natively only, since each
start costs seconds under Wine.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--bin", required=True)
parser.add_argument("--wine", action="store_true")
parser.add_argument("work")
parser.add_argument("runner", nargs="*")
args = parser.parse_args()

work = os.path.abspath(args.work)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
os.chdir(work)
EXE = "qelsim.exe" if args.wine else "qelsim"
HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "e2e")
EXAMPLES = os.path.join(args.bin, "examples")
MARK = b'<meta name="generator" content="qelsim">'

failures = 0
ran = 0


def as_given(path):
    """A path as Explorer passes it: whole, in Windows' own spelling under Wine."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if args.wine else path


def install(folder):
    """qelsim and what it needs, copied into `folder` as a pilot unpacks them."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(args.bin):
        source = os.path.join(args.bin, name)
        if name == "examples":
            shutil.copytree(source, os.path.join(folder, name))
        elif name == "airports.tsv" or re.match(r"^(qelsim|qelserver)(\.exe)?$|^Qelmarin\.(dll|so)$", name):
            shutil.copy2(source, folder)
    return os.path.join(folder, EXE)


def snapshot():
    state = {}
    for root, dirs, files in os.walk(work):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                state[path] = f.read()
        for name in dirs:
            state[os.path.join(root, name) + "/"] = "folder"
    return state


def run(name, program, argv, status, stdin=b"", env=None):
    """qelsim run with nothing opened (unless `env` says otherwise), its exit status
    checked; returns (stdout, stderr) with line ends as on Linux, or None."""
    global failures, ran
    ran += 1
    environment = dict(os.environ, QELSIM_NO_OPEN="1")
    environment.pop("QELSIM_TEST_OWN_CONSOLE", None)
    if args.wine:
        # The Unix side in UTF-8, so that names reach Windows as they are; every
        # ShellExecute traced.
        environment.update(LC_ALL="C.UTF-8", WINEDEBUG="-all,trace+exec")
    for key, value in (env or {}).items():
        if value is None:
            environment.pop(key, None)
        else:
            environment[key] = value
    try:
        done = subprocess.run(args.runner + [program] + argv, input=stdin, capture_output=True,
                              timeout=600, env=environment)
    except subprocess.TimeoutExpired:
        fail(name, "qelsim did not end in 600 s")
        return None
    out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
    err = done.stderr.decode(errors="replace").replace("\r\n", "\n")
    if done.returncode != status:
        fail(name, f"exit status {done.returncode}, expected {status}\n  stdout: {out[-2000:]}\n"
             f"  stderr: {err[-2000:]}")
        return None
    return out, err


def fail(name, why):
    global failures
    failures += 1
    print(f"FAIL {name}: {why}")


def check(name, condition, why):
    if not condition:
        fail(name, why)
    return condition


def opened_nothing(name, result):
    out, err = result
    check(name, "opened in your browser" not in out, "it says it opened the report")
    if args.wine:
        check(name, "ShellExecute" not in err, f"ShellExecute was called:\n{err}")


def report_of(name, path, marks):
    """The report beside `path`: a page of qelsim's holding each of `marks`."""
    report = path + ".report.html"
    if not check(name, os.path.isfile(report), f"no report {report}"):
        return None
    with open(report, "rb") as f:
        page = f.read()
    check(name, MARK in page[:4096], "the report bears no mark of qelsim's")
    for mark in marks:
        check(name, mark.encode() in page, f"the report holds no {mark!r}")
    return page


def ok(name):
    print(f"ok   {name}")


# --- Each kind dropped from a folder whose name holds a space, as Explorer passes it.
qelsim = install(os.path.join(work, "Qelmarin tools"))
drops = os.path.join(work, "My Flights")
os.makedirs(drops)
shutil.copy(os.path.join(EXAMPLES, "Qel.ini"), os.path.join(drops, "Qel.ini"))
shutil.copy(os.path.join(EXAMPLES, "flight.csv"), os.path.join(drops, "flight.csv"))
shutil.copy(os.path.join(E2E, "golden", "example.log"), os.path.join(drops, "Qel.log"))
kinds = [
    ("a port list", "Qel.ini", 0, "a port list: checking it as qelsim --check does",
     ["<h1>Qelmarin port list check</h1>", "EGLL"], None),
    ("a log", "Qel.log", 0, "a log of the module: explaining it as qelsim --explain does",
     ["Qel.log", "EGLL"], None),
    ("a flight", "flight.csv", 0, "a flight: dry-running it with the port list ",
     ["<h1>Qelmarin dry run</h1>", 'id="timeline"', "EGLL"], "final light word: 0x0000"),
]
for label, file, status, taken_for, marks, said in kinds:
    name = f"{label} dropped"
    path = as_given(os.path.join(drops, file))
    result = run(name, qelsim, [path], status)
    if result is None:
        continue
    out, err = result
    lines = out.splitlines()
    before = failures
    check(name, lines and lines[0].startswith(f"{path}: {taken_for}"), f"its first line: {lines[:1]}")
    check(name, lines and lines[-1] == f"the report: {path}.report.html", f"its last line: {lines[-1:]}")
    if said:
        check(name, said in out, f"it does not say {said!r}")
    opened_nothing(name, result)
    report_of(name, os.path.join(drops, file), marks)
    if failures == before:
        ok(name)

# --no-open alone keeps it closed as well.
result = run("--no-open", qelsim, ["--no-open", as_given(os.path.join(drops, "Qel.ini"))], 0,
             env={"QELSIM_NO_OPEN": None})
if result:
    before = failures
    opened_nothing("--no-open", result)
    check("--no-open", result[0].endswith(".report.html\n"), f"it ends {result[0][-80:]!r}")
    if failures == before:
        ok("--no-open")

# Without either, the report is opened: under Wine through ShellExecute (these
# prefixes have no program for pages, and winebrowser is kept from starting);
# on Linux qelsim says where it is.
opening = {"QELSIM_NO_OPEN": None}
if args.wine:
    opening["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winebrowser.exe=d"
result = run("opened", qelsim, [as_given(os.path.join(drops, "Qel.ini"))], 0, env=opening)
if result:
    out, err = result
    report = as_given(os.path.join(drops, "Qel.ini")) + ".report.html"
    before = failures
    if args.wine:
        check("opened", re.search(r"trace:exec:ShellExecuteA [^\n]*\"open\",\"" + re.escape(
            report.replace("\\", "\\\\")) + '"', err), f"no ShellExecute of the report:\n{err}")
        check("opened", re.search(f"the report: {re.escape(report)} \\((opened in your browser|it "
                                  "could not be opened: [^\n]*; open it in a browser)\\)\n$", out),
              f"it ends {out[-200:]!r}")
    else:
        check("opened", out.endswith(f"the report: {report} (open it in a browser)\n"),
              f"it ends {out[-200:]!r}")
    if failures == before:
        ok("opened")

# --- Started with no argument in the simulator's folder: its modules/Qel.ini checked.
sim = os.path.join(work, "Simulator")
sim_qelsim = install(sim)
os.makedirs(os.path.join(sim, "modules"))
shutil.copy(os.path.join(EXAMPLES, "Qel.ini"), os.path.join(sim, "modules", "Qel.ini"))
result = run("no argument, modules/Qel.ini", sim_qelsim, [], 0)
if result:
    before = failures
    ini = as_given(os.path.join(sim, "modules", "Qel.ini"))
    check("no argument, modules/Qel.ini",
          result[0].startswith(f"{ini}: the simulator's port list: checking it as qelsim --check does\n"
                               f"{ini}: 4 ports as the module will hold them\n"),
          f"it begins {result[0][:300]!r}")
    report_of("no argument, modules/Qel.ini", os.path.join(sim, "modules", "Qel.ini"),
              ["<h1>Qelmarin port list check</h1>"])
    opened_nothing("no argument, modules/Qel.ini", result)
    if failures == before:
        ok("no argument, modules/Qel.ini")

# A flight with no Qel.ini beside it flies with the simulator's.
trip = os.path.join(work, "Trip")
os.makedirs(trip)
shutil.copy(os.path.join(EXAMPLES, "flight.csv"), os.path.join(trip, "fog.csv"))
result = run("a flight beside no Qel.ini", sim_qelsim, [as_given(os.path.join(trip, "fog.csv"))], 0)
if result:
    before = failures
    check("a flight beside no Qel.ini",
          f"a flight: dry-running it with the port list {as_given(os.path.join(sim, 'modules', 'Qel.ini'))}\n"
          in result[0], f"it begins {result[0][:300]!r}")
    report_of("a flight beside no Qel.ini", os.path.join(trip, "fog.csv"), ["<h1>Qelmarin dry run</h1>"])
    if failures == before:
        ok("a flight beside no Qel.ini")

# With neither Qel.ini beside qelsim nor modules/Qel.ini, the example flies, as ever.
bare_qelsim = install(os.path.join(work, "Unpacked"))
result = run("no argument, no Qel.ini", bare_qelsim, [], 0)
if result:
    before = failures
    check("no argument, no Qel.ini", result[0].endswith("final light word: 0x0000\n"),
          f"it ends {result[0][-200:]!r}")
    check("no argument, no Qel.ini", not any(n.endswith(".html") for _, _, names in
                                             os.walk(os.path.join(work, "Unpacked")) for n in names),
          "it wrote a report")
    if failures == before:
        ok("no argument, no Qel.ini")

# --- The console wait, its condition faked: a run that went well, one that ended
# in an error and --help each end with the prompt, and read the line given.
own = {"QELSIM_TEST_OWN_CONSOLE": "1"}
for name, argv, status in [
    ("own console: a drop", [as_given(os.path.join(drops, "Qel.ini"))], 0),
    ("own console: an error", [as_given(os.path.join(work, "nowhere.ini"))], 2),
    ("own console: --help", ["--help"], 0),
]:
    result = run(name, qelsim, argv, status, stdin=b"\r\n", env=own)
    if result and check(name, result[0].endswith("\nPress Enter to close"),
                        f"it ends {result[0][-120:]!r}"):
        ok(name)
result = run("a command prompt's console", qelsim, ["--help"], 0, stdin=b"\r\n",
             env={"QELSIM_TEST_OWN_CONSOLE": "0"})
if result and check("a command prompt's console", "Press Enter" not in result[0],
                    "it asked for Enter"):
    ok("a command prompt's console")

if args.wine:
    # --- Names outside ASCII. "Ž" is in Windows-1252 but not where Latin-1 has it
    # (0x8E); Cyrillic is outside it, and reaches qelsim as its short name.
    for folder in ("Žilina flights", "Полёты"):
        name = f"a port list in {folder}"
        place = os.path.join(work, folder)
        os.makedirs(place)
        shutil.copy(os.path.join(EXAMPLES, "Qel.ini"), os.path.join(place, "Qel.ini"))
        result = run(name, qelsim, [as_given(os.path.join(place, "Qel.ini"))], 0)
        if result is None:
            continue
        written = [n for n in os.listdir(place) if n.endswith(".html")]
        if check(name, written == ["Qel.ini.report.html"] or (len(written) == 1 and
                 written[0].upper() == written[0]), f"the reports beside it: {written}"):
            with open(os.path.join(place, written[0]), "rb") as f:
                check(name, MARK in f.read(4096), "not a report of qelsim's")
            ok(f"{name}: {written[0]}")
    print(f"{ran} runs, {failures} failures")
    sys.exit(1 if failures else 0)

# --- The report's name: a pilot's file that bears it is never replaced; the
# next name is taken, and taken again next time, being qelsim's by then.
mine = os.path.join(drops, "flight.csv.report.html")
with open(mine, "wb") as f:
    f.write(b"<p>my notes on the flight</p>\n")
for attempt in (1, 2):
    name = f"a pilot's file at the report's name ({attempt})"
    result = run(name, qelsim, [as_given(os.path.join(drops, "flight.csv"))], 0)
    if result:
        before = failures
        check(name, result[0].endswith(f"the report: {mine[:-5]}-2.html\n"), f"it ends {result[0][-200:]!r}")
        with open(mine, "rb") as f:
            check(name, f.read() == b"<p>my notes on the flight</p>\n", "the pilot's file changed")
        check(name, not os.path.exists(mine[:-5] + "-3.html"), "a third name was taken")
        if failures == before:
            ok(name)

# --- UTF-16: taken for what it decodes to, then its mode names the encoding.
utf16 = os.path.join(work, "Unicode")
os.makedirs(utf16)
for file in ("Qel.ini", "flight.csv"):
    with open(os.path.join(EXAMPLES, file), "rb") as f:
        text = f.read().decode("ascii")
    with open(os.path.join(utf16, file), "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
result = run("a UTF-16 port list", qelsim, [as_given(os.path.join(utf16, "Qel.ini"))], 2)
if result:
    before = failures
    check("a UTF-16 port list", "saved as Unicode (UTF-16): save it as ANSI" in result[0],
          f"it says {result[0]!r}")
    report_of("a UTF-16 port list", os.path.join(utf16, "Qel.ini"), ["saved as Unicode (UTF-16)"])
    if failures == before:
        ok("a UTF-16 port list")
state = snapshot()
result = run("a UTF-16 flight", qelsim, [as_given(os.path.join(utf16, "flight.csv"))], 2)
if result and check("a UTF-16 flight", re.search(
        r"^qelsim: [^\n]*flight\.csv:1: saved as Unicode \(UTF-16\): save it as ANSI\n$", result[1]),
        f"it says {result[1]!r}") and check("a UTF-16 flight", snapshot() == state, "files changed"):
    ok("a UTF-16 flight")

# --- What is none of the kinds: refused, naming the file, every file as it was.
odd = os.path.join(work, "Odd")
os.makedirs(os.path.join(odd, "A folder"))
open(os.path.join(odd, "empty.ini"), "wb").close()
with open(os.path.join(odd, "photo.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8)
TAKES = "qelsim takes a port list"
for name, argv, says in [
    ("a folder", [os.path.join(odd, "A folder")], ": is a folder: drop a file on qelsim, one at a time; " + TAKES),
    ("an empty file", [os.path.join(odd, "empty.ini")], ": is empty: " + TAKES),
    ("a picture", [os.path.join(odd, "photo.png")], ": not a file qelsim knows: " + TAKES),
    ("a missing file", [os.path.join(odd, "gone.ini")], ": does not exist"),
    ("two files", [os.path.join(drops, "Qel.ini"), os.path.join(drops, "Qel.log")],
     None),
    ("a report", [os.path.join(drops, "Qel.ini.report.html")], ": is a report qelsim wrote"),
    ("a flight, no Qel.ini anywhere", [os.path.join(trip, "fog.csv")],
     ": a flight, but no port list to fly it with: put Qel.ini beside it"),
]:
    state = snapshot()
    result = run(name, qelsim, argv, 2)
    if result is None:
        continue
    expected = ("^qelsim: 2 files given: qelsim takes one at a time" if says is None
                else "^qelsim: " + re.escape(argv[0] + says))
    if (check(name, re.search(expected, result[1]), f"it says {result[1]!r}") and
            check(name, snapshot() == state, "files changed")):
        ok(name)

print(f"{ran} runs, {failures} failures")
sys.exit(1 if failures else 0)
