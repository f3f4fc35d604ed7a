#!/usr/bin/env bash
# Runs the Windows deliverables end to end under Wine, on Windows' own DDEML,
# COM and kernel32: builds them (scripts/windows-build.sh), makes a private
# Wine prefix and X display (Wine's DDE messages need one), registers the test
# host pdfhost.exe as "AcroExch.App", and runs a table of cases through
# nvdriver.exe; then the platform checks on Wine's kernel32.
#   scripts/windows-test.sh [build-folder]     (default: build-win)
# Exits non-zero when a case fails. Where Wine answers otherwise than our
# POSIX layer, the case says so with a "differs:" line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows-run

dir=${1:-build-win}
bash scripts/windows-build.sh "$dir" >/dev/null
build=$(cd "$dir" && pwd)

work=$(mktemp -d)
xvfb_pid=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X display of our own, on a number that nobody uses.
for n in $(seq 90 199); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -nolisten tcp -screen 0 640x480x16 >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  if kill -0 "$xvfb_pid" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]]; then export DISPLAY=":$n"; break; fi
  xvfb_pid=""
done
[[ -n "$xvfb_pid" ]] || { echo "windows-test: no X display could be started" >&2; exit 1; }
wineboot -i >/dev/null 2>&1
# Until the prefix's first server has gone, COM's first activation hangs.
wineserver -w

# The Windows form of a path of this machine.
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
wine_temp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")
host_log=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")/pdfhost/pdfhost.log

mkdir -p "$work/host/plug_ins"
cp "$build/pdfhost.exe" "$work/host/"
cp "$build/Norvastel.api" "$work/host/plug_ins/"
host="$work/host/pdfhost.exe"

failures=0
case_name=""
begin() { case_name=$1; }
fail() {
  echo "FAIL $case_name: $1" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what, actual, expected
  if [[ "$2" != "$3" ]]; then
    fail "$1"
    diff <(echo "$3") <(echo "$2") | sed 's/^/    /' >&2 || true
  fi
}
differs() { echo "differs: $case_name: $1"; }

# Runs the driver with the arguments; $log holds its log without the start
# and finish lines (their presence in $started and $finished), $status its
# exit status and $record what the host recorded.
run_driver() {
  : >"$work/record.txt"
  local raw
  # Into a file, not a pipe: a host that the driver starts inherits its
  # standard handles and would hold a pipe open for as long as it runs.
  set +e
  PDFHOST_RECORD=$(winpath "$work/record.txt") timeout -k 5 120 wine "$build/nvdriver.exe" "$@" \
    </dev/null >"$work/driver.out" 2>&1
  status=$?
  set -e
  raw=$(tr -d '\r' <"$work/driver.out")
  started=$(echo "$raw" | grep -c '^Start at: ' || true)
  finished=$(echo "$raw" | grep -c '^Finish at: ' || true)
  log=$(echo "$raw" | grep -v '^Start at: \|^Finish at: ' || true)
  record=$(tr -d '\r' <"$work/record.txt")
}

quits_seen() { grep -c 'pdfhost quit' "$host_log" 2>/dev/null || true; }
# Asks a running host to quit through its automation object and waits until it
# has. Once in several runs Wine's activation of the asking client stalls;
# then the question is asked once more, and the output says so.
stop_host() {
  local before try
  before=$(quits_seen)
  for try in 1 2; do
    timeout -k 5 30 wine "$host" --exit >/dev/null 2>&1 || true
    for _ in $(seq 100); do [[ $(quits_seen) -gt $before ]] && return 0; sleep 0.1; done
    [[ $try == 1 ]] && echo "note: $case_name: the host was asked twice to quit"
  done
  fail "the host did not quit; the end of its log:"
  tail -5 "$host_log" | sed 's/^/    /' >&2
}

# A folder of small files (the test host reads none of them).
make_files() {  # folder, names...
  local folder=$1
  shift
  mkdir -p "$folder"
  for name in "$@"; do
    mkdir -p "$(dirname "$folder/$name")"
    echo "%PDF-1.4 $name" >"$folder/$name"
  done
}
job_files_left() { find "$wine_temp" -maxdepth 1 -iname 'nv*.tmp' 2>/dev/null | wc -l; }

# --- No host registered -----------------------------------------------------
begin "no host registered"
wine "$host" /UnregServer
if wine reg query 'HKEY_CLASSES_ROOT\AcroExch.App' >/dev/null 2>&1; then fail "/UnregServer left the ProgID"; fi
mkdir -p "$work/empty"
for listing in "" "-ts"; do
  run_driver "$(winpath "$work/empty")" $listing
  expect_eq "log $listing" "$log" "Error: cannot launch Acrobat
Error: cannot connect to DDE Server: No Conv Established"
  expect_eq "start line $listing" "$started" 1
  expect_eq "finish line $listing" "$finished" 0
  expect_eq "status $listing" "$status" 1
done

# --- Registration -----------------------------------------------------------
begin "registration"
wine "$host" /RegServer
clsid=$(wine reg query 'HKEY_CLASSES_ROOT\AcroExch.App\CLSID' /ve | tr -d '\r' | grep -o '{[0-9A-F-]*}' || true)
[[ -n "$clsid" ]] || fail "/RegServer wrote no CLSID for AcroExch.App"
server=$(wine reg query "HKEY_CLASSES_ROOT\\CLSID\\$clsid\\LocalServer32" /ve | tr -d '\r' | grep -o '"[^"]*"' || true)
expect_eq "LocalServer32" "$server" "\"$(winpath "$work/host")\\pdfhost.exe\""
progid=$(wine reg query "HKEY_CLASSES_ROOT\\CLSID\\$clsid\\ProgID" /ve | tr -d '\r' | grep -o 'AcroExch.App' || true)
expect_eq "ProgID of the class" "$progid" "AcroExch.App"

# --- Activation and the host's start and quit -------------------------------
begin "activation"
run_driver "$(winpath "$work/empty")"
expect_eq "log" "$log" ""
expect_eq "status" "$status" 0
expect_eq "finish line" "$finished" 1
grep -q 'pdfhost started by activation' "$host_log" || fail "the host was not started with -Embedding"
grep -q 'plug-in Norvastel.api initialised' "$host_log" || fail "the plug-in was not initialised"
grep -q 'automation object created for a client' "$host_log" || fail "no automation object was created"
# MenuItemExecute through IDispatch runs the About item, whose note goes to the log.
timeout -k 5 60 wine "$host" --exec-menu KVRN:AboutNorvastel || fail "--exec-menu KVRN:AboutNorvastel failed"
grep -q 'note from Norvastel.api:' "$host_log" || fail "the About item showed no note"
if timeout -k 5 60 wine "$host" --exec-menu NoSuchItem 2>/dev/null; then fail "--exec-menu of a missing item succeeded"; fi
stop_host
grep -q 'sending AVAppWillQuit to Norvastel.api' "$host_log" || fail "AVAppWillQuit was not sent"
grep -q 'plug-in Norvastel.api unloaded: unload answered true' "$host_log" || fail "the plug-in was not unloaded"

# --- The plug-in's setup against the host's tables and menus ---------------
begin "plug-in setup"
# Runs the host by hand for a moment; $host_out and $host_err hold what it printed.
run_host() {
  timeout -k 5 60 wine "$host" --idle-seconds 0 "$@" </dev/null >"$work/host.out" 2>"$work/host.err" ||
    fail "pdfhost.exe $* failed"
  host_out=$(tr -d '\r' <"$work/host.out")
  host_err=$(tr -d '\r' <"$work/host.err")
}
tables_asked() { echo "$host_err" | sed -n 's/.*table "\([A-Za-z]*\)" 0x00040000 asked by Norvastel.api: \(.*\)/\1:\2/p' | paste -sd' ' -; }
all_tables="AcroSupport Cos PDModel PDFEditWrite PDFEditRead PDSysFont PagePDEContent AcroView Win"
# withheld table | the tables asked for, in order, and the host's answers
setup_cases=(
  "AcroSupport|AcroSupport:withheld"
  "AcroView|AcroSupport:offered Cos:offered PDModel:offered PDFEditWrite:offered PDFEditRead:offered PDSysFont:offered PagePDEContent:offered AcroView:withheld"
)
for entry in "${setup_cases[@]}"; do
  run_host --withhold-table "${entry%%|*}"
  expect_eq "tables asked without ${entry%%|*}" "$(tables_asked)" "${entry#*|}"
  echo "$host_err" | grep -q 'plug-in Norvastel.api skipped: setup answered false' ||
    fail "the plug-in was not skipped without ${entry%%|*}"
  echo "$host_err" | grep -q '0 plug-in(s) initialised' || fail "a plug-in was initialised without ${entry%%|*}"
done
run_host --list-menus
expect_eq "tables asked" "$(tables_asked)" "$(for t in $all_tables; do echo "$t:offered"; done | paste -sd' ' -)"
echo "$host_out" | grep -qF 'item "KVRN:AboutNorvastel" title "Norvastelのバージョン情報..." bytes 28' ||
  fail "no About item of 28 bytes in code page 932: $host_out"
run_host --no-about-menu --list-menus
echo "$host_out" | grep -q 'KVRN:AboutNorvastel' && fail "an About item without the menu"
for line in 'plug-in Norvastel.api initialised' 'notification AVAppDidInitialize unregistered by Norvastel.api' \
  'notification AVAppWillQuit unregistered by Norvastel.api' 'plug-in Norvastel.api unloaded: unload answered true'; do
  echo "$host_err" | grep -qF "$line" || fail "without the About menu, no line \"$line\""
done

# --- Folder walk: mask, subfolders, the search's order ----------------------
begin "folder walk"
tree="$work/tree"
make_files "$tree" m.pdf a.pdf Z.PDF c.Pdf x.pdfx notes.txt "d e.pdf" ab.pdf a1.pdf \
  b/k.pdf A/j.pdf A/deeper/i.pdf .hidden/h.pdf s.pdf/inside.pdf
W=$(winpath "$tree")
# mask | subfolders | files found, in order, as our layer gives them | as Wine
# does, when otherwise: Wine matches "*.pdf" against the 8.3 short name too
# (X~1.PDF for x.pdfx), as Windows does on volumes that keep short names;
# and "*." takes every name on Wine, only the names without a dot on Windows.
walk_cases=(
  "*.pdf|-s|a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf Z.PDF A\\j.pdf A\\deeper\\i.pdf b\\k.pdf s.pdf\\inside.pdf|a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf x.pdfx Z.PDF A\\j.pdf A\\deeper\\i.pdf b\\k.pdf s.pdf\\inside.pdf"
  "*.pdf||a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf Z.PDF|a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf x.pdfx Z.PDF"
  "a?.pdf||a1.pdf ab.pdf|"
  "?.pdf||a.pdf c.Pdf m.pdf Z.PDF|"
  "A*||a.pdf a1.pdf ab.pdf|"
  "*.*||a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf notes.txt x.pdfx Z.PDF|"
  "*.||(none)|a.pdf a1.pdf ab.pdf c.Pdf d e.pdf m.pdf notes.txt x.pdfx Z.PDF"
  "*.txt|-s|notes.txt|"
)
for entry in "${walk_cases[@]}"; do
  IFS='|' read -r mask sub windows wine_answer <<<"$entry"
  run_driver "$W" -m "$mask" $sub -ts
  found=$(echo "$log" | sed "s|^$(printf '%s' "$W" | sed 's/\\/\\\\/g')\\\\||" | paste -sd' ' -)
  [[ -n "$found" ]] || found="(none)"
  expected=${wine_answer:-$windows}
  expect_eq "mask $mask $sub" "$found" "$expected"
  [[ -n "$wine_answer" ]] && differs "mask \"$mask\": Wine finds \"$wine_answer\"; our layer \"$windows\""
  expect_eq "status of mask $mask" "$status" 0
done
expect_eq "records of a listing" "$record" ""
# The folder named with a trailing separator is the same folder; one that is
# not there, or a file, ends the run with its line; a bad command line is
# named before anything starts.
run_driver "$W\\" -m "a?.pdf" -ts
expect_eq "trailing separator" "$log" "$W\\a1.pdf
$W\\ab.pdf"
expect_eq "status of a trailing separator" "$status" 0
run_driver "$W\\none" -ts
expect_eq "missing folder" "$log" "Error: cannot find path: $W\\none"
expect_eq "status of a missing folder" "$status" 1
run_driver "$W\\a.pdf" -ts
expect_eq "file as the folder" "$log" "Error: not a folder: $W\\a.pdf"
expect_eq "status of a file as the folder" "$status" 1
run_driver "$W" -m "A\\j.pdf" -u x
expect_eq "mask with a path" "$(echo "$log" | head -1)" "nvdriver.exe: -m takes a file-name pattern, not a path: \"A\\j.pdf\"; give the folder as PathName, and -s for its subfolders"
expect_eq "status of a mask with a path" "$status" 1
expect_eq "records of refused runs" "$record" ""
stop_host

# --- Each option's job block, as the host saw it ----------------------------
begin "options"
one="$work/one"
make_files "$one" doc.pdf
P="$(winpath "$one")\\doc.pdf"
open="PDDocOpen $P fileSys=null authProc=null repair=0"
save="PDDocSave $P flags=0x1 to=$P fileSys=null nullCallbacks=2"
close="PDDocClose $P"
security() {  # newUser hasUser user newOwner hasOwner owner perms
  echo "PDDocSetNewCryptHandler $P Standard
PDDocNewSecurityData $P
PDDocSetNewSecurityData $P record=own size=528 newUserPW=$1 hasUserPW=$2 userPW=\"$3\" newOwnerPW=$4 hasOwnerPW=$5 ownerPW=\"$6\" perms=$7 padding=zero
PDDocSetFlags $P 0x2"
}
thumbs="PDDocCreateThumbs $P first=0 last=-2 colorSpace=DeviceRGB bits=8 hiVal=255 nullCallbacks=6 table=<palette>"
option_cases=(
  "||$open
$save
$close"
  "-u|user pw|$open
$(security 1 1 "user pw" 0 0 "" 0xFFFFFFFC)
$save
$close"
  "-o|owner|$open
$(security 0 0 "" 1 1 owner 0xFFFFFFFC)
$save
$close"
  "-np||$open
$(security 0 0 "" 0 0 "" 0xFFFFFFF8)
$save
$close"
  "-nw||$open
$(security 0 0 "" 0 0 "" 0xFFFF7FFC)
$save
$close"
  "-lz||$open
PDDocSave $P flags=0x5 to=$P fileSys=null nullCallbacks=2
$close"
  "-ct||$open
$thumbs
$save
$close"
  "-dt||$open
PDDocDeleteThumbs $P first=0 last=-2 nullCallbacks=2
$save
$close"
)
for entry in "${option_cases[@]}"; do
  option=${entry%%|*}
  rest=${entry#*|}
  value=${rest%%|*}
  expected=${rest#*|}
  args=()
  [[ -n "$option" ]] && args+=("$option")
  [[ -n "$value" ]] && args+=("$value")
  run_driver "$(winpath "$one")" "${args[@]}"
  shown=$(echo "$record" | sed 's/table=[0-9a-f]*/table=<palette>/')
  expect_eq "record of '${args[*]}'" "$shown" "$expected"
  expect_eq "log of '${args[*]}'" "$log" "$P"
  expect_eq "status of '${args[*]}'" "$status" 0
done
# All restrictions and both passwords at once; -ct wins over -dt.
run_driver "$(winpath "$one")" -u U -o O -np -ne -nc -nn -na -nx -nw -lz -ct -dt
shown=$(echo "$record" | sed 's/table=[0-9a-f]*/table=<palette>/')
expect_eq "record of every option" "$shown" "$open
$(security 1 1 U 1 1 O 0xFFFF7F00)
$thumbs
PDDocSave $P flags=0x5 to=$P fileSys=null nullCallbacks=2
$close"
# The thumbnails' colour table: a 6x6x6 cube, ten greys, then white.
palette=""
for r in 0 1 2 3 4 5; do for g in 0 1 2 3 4 5; do for b in 0 1 2 3 4 5; do
  palette+=$(printf '%02x%02x%02x' $((51 * r)) $((51 * g)) $((51 * b)))
done; done; done
for grey in 17 34 68 85 119 136 170 187 221 238; do palette+=$(printf '%02x%02x%02x' $grey $grey $grey); done
for _ in $(seq 30); do palette+=ffffff; done
expect_eq "colour table" "$(echo "$record" | grep -o 'table=[0-9a-f]*' | cut -d= -f2)" "$palette"
expect_eq "job files left" "$(job_files_left)" 0

# --- Several jobs with the one server the host registers: one at a time -----
begin "-j with one host"
several="$work/several"
make_files "$several" a.pdf b.pdf c.pdf
S=$(winpath "$several")
run_driver "$S" -j 4
expect_eq "log of -j 4" "$log" "$S\\a.pdf
$S\\b.pdf
$S\\c.pdf"
expect_eq "files opened by -j 4, in order" "$(echo "$record" | grep '^PDDocOpen ' | cut -d' ' -f2 | paste -sd' ' -)" \
  "$S\\a.pdf $S\\b.pdf $S\\c.pdf"
expect_eq "status of -j 4" "$status" 0
expect_eq "finish line of -j 4" "$finished" 1
expect_eq "job files left after -j 4" "$(job_files_left)" 0
stop_host

# --- A host error: logged, and the run goes on ------------------------------
begin "host error"
three="$work/three"
make_files "$three" a.pdf b.pdf c.pdf
T3=$(winpath "$three")
export PDFHOST_FAULT="PDDocSave:b.pdf:raise=7;PDDocOpen:c.pdf:raise=9"
run_driver "$T3" -u pw
unset PDFHOST_FAULT
expect_eq "log" "$log" "$T3\\a.pdf
$T3\\b.pdf
Error: File input/output error
$T3\\c.pdf
Error: The file is damaged or is not a PDF document"
expect_eq "status" "$status" 0
expect_eq "finish line" "$finished" 1
# The failed save ends b's job there, and the document is closed; c's job
# ends at its open, once the host has found that c is not already secured as
# asked.
expect_eq "calls on b" "$(echo "$record" | grep -F "$T3\\b.pdf" | cut -d' ' -f1 | paste -sd' ' -)" \
  "PDDocOpen PDDocSetNewCryptHandler PDDocNewSecurityData PDDocSetNewSecurityData PDDocSetFlags PDDocSave PDDocClose"
expect_eq "calls on c" "$(echo "$record" | grep -F "$T3\\c.pdf" | cut -d' ' -f1 | paste -sd' ' -)" "PDDocOpen PDDocCheckSecurity"
expect_eq "job files left" "$(job_files_left)" 0
stop_host

# --- A host slower than the time-out, that lets go of the job file in time ---
begin "time-out"
export PDFHOST_FAULT="PDDocOpen:a.pdf:stall=3000"
run_driver "$T3" -to 500
unset PDFHOST_FAULT
# Wine's text for ERROR_SHARING_VIOLATION is its own; Windows and our layer
# say "The process cannot access the file because it is being used by another process."
# Once the host has let go of the job file, the log says what became of the
# file: the recording host writes no file, so it is unchanged. (The system's
# text ends in its own line break.)
expect_eq "log" "$log" "$T3\\a.pdf
Error: cannot execute DDE Command: Exec Ack Time Out
system error: Sharing violation.

Error: the job ended after the time-out: the file is unchanged"
differs "the text of ERROR_SHARING_VIOLATION is \"Sharing violation.\" on Wine"
expect_eq "status" "$status" 1
expect_eq "finish line" "$finished" 0
# The driver waits for the host to let go of the job file and deletes it;
# nothing more is sent.
expect_eq "job files left" "$(job_files_left)" 0
stop_host

# --- A host that holds the job file longer than the driver waits ------------
begin "time-out, file held past the wait"
export PDFHOST_FAULT="PDDocOpen:a.pdf:stall=6500"
run_driver "$T3" -to 500
unset PDFHOST_FAULT
expect_eq "log" "$log" "$T3\\a.pdf
Error: cannot execute DDE Command: Exec Ack Time Out
system error: Sharing violation."
expect_eq "status" "$status" 1
# The job file the driver could not take back stays.
expect_eq "job files left" "$(job_files_left)" 1
find "$wine_temp" -maxdepth 1 -iname 'nv*.tmp' -delete
stop_host

# --- A host that quits in the middle of the batch ---------------------------
begin "host quits mid-batch"
export PDFHOST_FAULT="PDDocSave:b.pdf:exit"
run_driver "$T3" -to 5000
unset PDFHOST_FAULT
# Wine's DDEML waits out the time-out of the command in flight and then fails
# to post to the dead server; our layer says "Server Died" for both.
expect_eq "log" "$log" "$T3\\a.pdf
$T3\\b.pdf
Error: cannot execute DDE Command: Exec Ack Time Out
$T3\\c.pdf
Error: cannot execute DDE Command: Post Msg Failed"
differs "a server gone mid-run: Wine's DDEML says \"Exec Ack Time Out\", then \"Post Msg Failed\""
expect_eq "status" "$status" 0
expect_eq "finish line" "$finished" 1
expect_eq "calls on c" "$(echo "$record" | grep -cF "$T3\\c.pdf" || true)" 0
grep -q 'PDFHOST_FAULT: exit at PDDocSave' "$host_log" || fail "the host did not end where it was told to"
expect_eq "job files left" "$(job_files_left)" 0

# --- Unregistration ---------------------------------------------------------
begin "unregistration"
wine "$host" /UnregServer || fail "/UnregServer failed"
if wine reg query 'HKEY_CLASSES_ROOT\AcroExch.App' >/dev/null 2>&1; then fail "the ProgID is left"; fi
if wine reg query "HKEY_CLASSES_ROOT\\CLSID\\$clsid" >/dev/null 2>&1; then fail "the CLSID is left"; fi
wine "$host" /UnregServer || fail "a second /UnregServer failed"
run_driver "$(winpath "$work/empty")"
expect_eq "log" "$log" "Error: cannot launch Acrobat
Error: cannot connect to DDE Server: No Conv Established"
expect_eq "status" "$status" 1

# --- The platform layer's expectations on Wine's kernel32 -------------------
begin "platform"
if ! (cd "$work" && timeout -k 5 120 wine "$build/platformcheck.exe" "$(winpath "$work/platform")" | tr -d '\r'); then
  fail "platform checks"
fi

if [[ $failures -ne 0 ]]; then
  echo "windows-test: $failures failure(s)" >&2
  exit 1
fi
echo "windows-test: all cases passed"
