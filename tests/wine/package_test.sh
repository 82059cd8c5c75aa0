#!/usr/bin/env bash
# The zip as a pilot unpacks it, under the 32-bit runner: exactly the files it
# should hold, PE32 programs only, importing system DLLs only; its qelsim.exe
# checks its Qel.ini, dry-runs its example with a map (the log byte for byte the
# golden one), and refuses a dry run while a server window exists. Given one
# dropped file (a port list, a log, a flight) it writes the right report beside
# it and opens nothing; started with no argument it checks the Qel.ini beside it,
# or, copied into a simulator's folder, modules\Qel.ini; in a console of its own
# (the condition faked) it ends asking for Enter.
# Usage: package_test.sh ZIP WORKDIR GOLDEN_LOG RUNNER [RUNNER_ARGS...]
set -euo pipefail
zip="$1" work="$2" golden="$3"
shift 3
runner=("$@")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A terminal as input would be a console of qelsim's own under Wine, which waits
# for Enter: the programs read nothing but what a case gives them.
exec </dev/null

rm -rf "$work"
mkdir -p "$work"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked"
pkg="$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)"
[ "$(basename "$pkg")" = "$(basename "$zip" .zip)" ] || fail "the zip's folder is $(basename "$pkg")"

expected="INSTALL.txt Qel.ini Qelmarin.dll airports.tsv examples/Qel.ini examples/flight.csv qelserver.exe qelsim.exe"
found="$(cd "$pkg" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
[ "$found" = "$expected " ] || fail "the zip holds '$found', expected '$expected'"

objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
for binary in Qelmarin.dll qelsim.exe qelserver.exe; do
  headers="$("$objdump" -p "$pkg/$binary")"
  grep -q 'file format pei-i386$' <<<"$headers" || fail "$binary is not an i386 PE image"
  grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || fail "$binary is not PE32"
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll | shell32.dll) ;;
      *) fail "$binary imports $dll, which does not come with Windows" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
done
# Nothing of the build machine in the programs: not the source tree's path.
[ -n "${QEL_SOURCE_DIR:-}" ] || fail "QEL_SOURCE_DIR is not set"
for binary in Qelmarin.dll qelsim.exe qelserver.exe; do
  traces="$(grep -c -a -F "${QEL_SOURCE_DIR:-/}" "$pkg/$binary" || true)"
  [ "$traces" = 0 ] || fail "$binary holds the source tree's path ${QEL_SOURCE_DIR:-} ($traces lines)"
done
for text in Qel.ini INSTALL.txt airports.tsv examples/Qel.ini examples/flight.csv; do
  if grep -q $'[^\r]$' "$pkg/$text" || [ -n "$(tail -c1 "$pkg/$text" | tr -d '\n')" ]; then
    fail "$text has lines that do not end in CR LF"
  fi
done

cd "$work"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --check "$pkg/Qel.ini" >check.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "qelsim.exe --check Qel.ini exited $status: $(cat check.out)"
grep -q 'EGLL' check.out || fail "--check printed no table: $(cat check.out)"

status=0
"${runner[@]}" "$pkg/qelsim.exe" --dir "$work/sim" --map "$work/map.svg" >run.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "the dry run exited $status: $(tail -5 run.out)"
[ "$(tail -n1 run.out | tr -d '\r')" = "final light word: 0x0000" ] ||
  fail "the dry run's last line is '$(tail -n1 run.out)'"
cmp -s "$work/sim/modules/Qel.log" "$golden" ||
  fail "the dry run's Qel.log differs from $golden: $(diff "$golden" "$work/sim/modules/Qel.log" | head -5)"
grep -q '<svg' "$work/map.svg" 2>/dev/null || fail "the dry run wrote no map"

# The airport table beside qelsim.exe: port lines for a trip, checked, then flown.
status=0
"${runner[@]}" "$pkg/qelsim.exe" --port EGLL,EGKK --range 20 >ports.ini 2>ports.err || status=$?
[ "$status" = 0 ] || fail "--port EGLL,EGKK exited $status: $(cat ports.err)"
printf '51.470600;-0.461941;5.5;20.0;EGLL\r\n51.148102;-0.190278;5.5;20.0;EGKK\r\n' >ports.expected
cmp -s ports.ini ports.expected || fail "--port wrote $(od -c ports.ini | head -5)"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --port EGLX >unknown.out 2>&1 || status=$?
[ "$status" = 2 ] || fail "--port EGLX exited $status, expected 2"
grep -q 'EGLL London Heathrow Airport (GB)' unknown.out || fail "--port EGLX offers: $(cat unknown.out)"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --check ports.ini >ports.check 2>&1 || status=$?
[ "$status" = 0 ] || fail "--check on the --port lines exited $status: $(cat ports.check)"
grep -Eq 'EGKK +0\.0  London Gatwick Airport \(GB\)' ports.check ||
  fail "--check names no nearest airport: $(cat ports.check)"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --ini ports.ini --route EGLL,EGKK --vis-sm 0.5 --dir "$work/route" \
  --write-flight "$work/route.csv" >route.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "the route's dry run exited $status: $(tail -5 route.out)"
[ "$(tail -n1 route.out | tr -d '\r')" = "final light word: 0x8000" ] ||
  fail "the route's last line is '$(tail -n1 route.out)'"
grep -q '^LIGHTS ON: Port 2' "$work/route/modules/Qel.log" ||
  fail "the route never switched the light on at its last port"
[ "$(head -n1 "$work/route.csv")" = $'time,lat,lon,vis_sm\r' ] || fail "--write-flight wrote no flight"

# A server window already there (here the stand-in's, as a simulator's would be):
# no dry run, but --check still works.
"${runner[@]}" "$pkg/qelserver.exe" --class=FS98MAIN >server.out 2>&1 &
for _ in $(seq 600); do grep -q ready server.out && break; sleep 0.1; done
grep -q ready server.out || fail "qelserver.exe did not come up: $(cat server.out)"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --dir "$work/beside" >beside.out 2>&1 || status=$?
[ "$status" = 2 ] || fail "a dry run beside a server window exited $status, expected 2"
grep -q 'not starting the dry run: a window of class FS98MAIN exists' beside.out ||
  fail "the refusal does not say why: $(cat beside.out)"
[ ! -e "$work/beside/modules/Qel.log" ] || fail "the module ran beside a server window"
status=0
"${runner[@]}" "$pkg/qelsim.exe" --check "$pkg/Qel.ini" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "--check beside a server window exited $status"
"${runner[@]}" taskkill /F /IM qelserver.exe >/dev/null 2>&1 || true
wait || true

# Files dropped on qelsim.exe, as Explorer passes them: a whole Windows path, with
# a space in it. Nothing may be opened: Wine traces every ShellExecute.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
drops="$work/My drops"
mkdir -p "$drops"
cp "$pkg/Qel.ini" "$pkg/examples/flight.csv" "$drops/"
cp "$golden" "$drops/Qel.log"
export QELSIM_NO_OPEN=1
for case in "Qel.ini:a port list:<h1>Qelmarin port list check</h1>" \
            "Qel.log:a log of the module:EGLL" \
            "flight.csv:a flight:<h1>Qelmarin dry run</h1>"; do
  IFS=: read -r file kind mark <<<"$case"
  dropped="$(windows_path "$drops/$file")"
  status=0
  WINEDEBUG=-all,trace+exec "${runner[@]}" "$pkg/qelsim.exe" "$dropped" >drop.out 2>drop.err ||
    status=$?
  [ "$status" = 0 ] || fail "$file dropped: exit status $status: $(tail -3 drop.err)"
  first="$(head -n1 drop.out | tr -d '\r')"
  [[ "$first" == "$dropped: $kind: "* ]] || fail "$file dropped: it begins '$first'"
  [ "$(tail -n1 drop.out | tr -d '\r')" = "the report: $dropped.report.html" ] ||
    fail "$file dropped: it ends '$(tail -n1 drop.out)'"
  ! grep -q ShellExecute drop.err || fail "$file dropped: something was opened: $(grep ShellExecute drop.err)"
  report="$drops/$file.report.html"
  head -c 4096 "$report" 2>/dev/null | grep -qF '<meta name="generator" content="qelsim">' ||
    fail "$file dropped: no report of qelsim's beside it"
  grep -qF "$mark" "$report" 2>/dev/null || fail "$file dropped: its report holds no $mark"
done
grep -q '^final light word: 0x0000' <(tr -d '\r' <drop.out) || fail "the dropped flight was not flown"

# Started with no argument: the Qel.ini beside qelsim.exe in the unpacked folder;
# copied into a simulator's folder (as a pilot would, with what it needs), the
# simulator's modules\Qel.ini.
status=0
"${runner[@]}" "$pkg/qelsim.exe" >alone.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "qelsim.exe alone exited $status: $(tail -3 alone.out)"
grep -qF "Qel.ini: the port list beside qelsim: checking it" alone.out ||
  fail "qelsim.exe alone did not check the Qel.ini beside it: $(head -3 alone.out)"
[ -f "$pkg/Qel.ini.report.html" ] || fail "qelsim.exe alone wrote no report beside its Qel.ini"
sim="$work/FS"
mkdir -p "$sim/modules"
cp -r "$pkg/qelsim.exe" "$pkg/qelserver.exe" "$pkg/Qelmarin.dll" "$pkg/airports.tsv" "$pkg/examples" "$sim/"
cp "$pkg/Qel.ini" "$sim/modules/Qel.ini"
status=0
"${runner[@]}" "$sim/qelsim.exe" >sim.out 2>&1 || status=$?
[ "$status" = 0 ] || fail "qelsim.exe in the simulator's folder exited $status: $(tail -3 sim.out)"
[ "$(head -n1 sim.out | tr -d '\r')" = \
  "$(windows_path "$sim")\\modules\\Qel.ini: the simulator's port list: checking it as qelsim --check does" ] ||
  fail "qelsim.exe in the simulator's folder began '$(head -n1 sim.out)'"
grep -qF '<h1>Qelmarin port list check</h1>' "$sim/modules/Qel.ini.report.html" 2>/dev/null ||
  fail "qelsim.exe in the simulator's folder wrote no check beside modules\\Qel.ini"

# Its own console, the condition faked: it ends asking for Enter, and reads it.
status=0
printf '\r\n' | QELSIM_TEST_OWN_CONSOLE=1 "${runner[@]}" "$pkg/qelsim.exe" --help >wait.out 2>&1 ||
  status=$?
[ "$status" = 0 ] || fail "--help in a console of its own exited $status"
[ "$(tail -n1 wait.out | tr -d '\r')" = "Press Enter to close" ] ||
  fail "--help in a console of its own ends '$(tail -n1 wait.out)'"
unset QELSIM_NO_OPEN

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "package: all checks passed"
