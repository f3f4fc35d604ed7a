#!/usr/bin/env bash
# Secures a folder of real PDFs and checks every result with programs no one
# here wrote. Prints a table: secured, refused (by reason) and failed, for
# each of two option sets.
#
#   scripts/check-corpus.sh DIR
#
# The PDFs under DIR (*.pdf, and *.pdf.gz unpacked) are copied into a scratch
# folder under TMPDIR; DIR itself is never written. The copies are secured
# twice, once per option set, each time by one nvdriver run:
#   A: user and owner password, printing and copying forbidden
#   B: user and owner password, thumbnails created, linearized
# A file that nvdriver logs no error for is checked:
#   qpdf     --check adds no warning or error to what the original has;
#            --show-npages as the original; it needs the password and
#            decrypts with it
#   Poppler  pdfinfo (pages, title, author, subject, keywords, creator,
#            producer as the original), pdftotext (the same text), pdftoppm
#            (first and last page drawn as the original's)
#   MuPDF    mutool draws the first and the last page with no more messages
#            than for the original (when mutool is installed)
# Messages count what a reader says about the document, not its chatter:
# Debian's mutool writes "warning: ICC support is not available" on every run
# and a "page FILE N" line for each page it draws; neither counts.
# The first check that does not hold is the file's failure. For refused
# files the table also counts those that Poppler and MuPDF both open without
# a message.
#
# BUILD_DIR (default build) is the build tree, built here when needed. JOBS
# (default 4) checks that many files at once. KEEP=1 keeps the scratch folder.
set -euo pipefail

if [[ $# -ne 1 || ! -d $1 ]]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
corpus=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[[ $build = /* ]] || build=$root/$build
jobs=${JOBS:-4}

for tool in qpdf pdfinfo pdftotext pdftoppm; do
  command -v "$tool" >/dev/null || { echo "check-corpus: $tool is needed (scripts/install-deps.sh)" >&2; exit 2; }
done
have_mutool=0
command -v mutool >/dev/null && have_mutool=1

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target nvdriver pdfhost Norvastel >/dev/null
bin=$build/bin
host_exe=$(readlink -f "$bin/pdfhost")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nvcorpus-XXXXXX")
env_dir=$scratch/env
mkdir -p "$env_dir/run" "$env_dir/state" "$env_dir/tmp" "$scratch/originals" "$scratch/results"
chmod 700 "$env_dir/run"

# The host that nvdriver started in the private runtime folder, stopped at
# the end so that nothing of this run is left.
stop_host() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$host_exe" ]] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$env_dir/run" || continue
    kill -TERM "${p#/proc/}" 2>/dev/null || true
  done
}
cleanup() {
  stop_host
  if [[ ${KEEP:-0} == 1 ]]; then echo "scratch folder kept: $scratch" >&2; else rm -rf -- "$scratch"; fi
}
trap cleanup EXIT

# Copies, numbered so that equal names in different folders stay apart.
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  base=$(basename "$file")
  copy=$(printf '%s/%05d-%s' "$scratch/originals" "$n" "${base%.gz}")
  case $file in
    *.gz) gzip -dc -- "$file" >"$copy" 2>/dev/null || { rm -f -- "$copy"; n=$((n - 1)); continue; } ;;
    *) cp -- "$file" "$copy" ;;
  esac
  printf '%s\t%s\n' "$(basename "$copy")" "${file#"$corpus"/}" >>"$scratch/names.tsv"
done < <(find "$corpus" -type f \( -iname '*.pdf' -o -iname '*.pdf.gz' \) -print0 | sort -z)
if [[ $n -eq 0 ]]; then
  echo "check-corpus: no PDF under $corpus" >&2
  exit 1
fi

user_pw=corpus-user
owner_pw=corpus-owner
declare -A options=(
  [A]="-u $user_pw -o $owner_pw -np -nc"
  [B]="-u $user_pw -o $owner_pw -ct -lz"
)
export user_pw have_mutool scratch

# What MuPDF says about a document when it draws it (mutool draw with the
# arguments given, the file among them), one message a line, without its chatter.
mupdf_messages() { # file, mutool draw arguments...
  local file=$1
  shift
  mutool draw -q "$@" 2>&1 | tr -d '\000' |
    awk -v page="page $file " '$0 != "warning: ICC support is not available" && index($0, page) != 1' || true
}

# What the readers make of a file, one fact a line: pages, the number of
# messages of qpdf --check, pdfinfo's metadata, digests of the text and of the
# first and last page drawn, the number of MuPDF's messages.
checks_of() { # file password...
  local file=$1 pw=${2:-} qpw=() ppw=() mpw=()
  if [[ -n $pw ]]; then qpw=(--password="$pw"); ppw=(-upw "$pw"); mpw=(-p "$pw"); fi
  local pages
  # qpdf ends with 3 when it only warned.
  pages=$(qpdf "${qpw[@]}" --show-npages "$file" 2>/dev/null || true)
  [[ $pages =~ ^[0-9]+$ ]] || pages=0
  echo "pages=$pages"
  echo "qpdf_messages=$(qpdf "${qpw[@]}" --check "$file" 2>&1 | grep -cE '^(WARNING|ERROR)' || true)"
  pdfinfo "${ppw[@]}" "$file" 2>/dev/null | tr -d '\000' | grep -aE '^(Pages|Title|Author|Subject|Keywords|Creator|Producer):' |
    sed 's/^/info:/' || true
  echo "info_messages=$(pdfinfo "${ppw[@]}" "$file" 2>&1 >/dev/null | wc -l)"
  echo "text=$(pdftotext "${ppw[@]}" "$file" - 2>/dev/null | md5sum | cut -c1-32)"
  local first_last=1
  [[ $pages -gt 1 ]] && first_last="1 $pages"
  local page
  for page in $first_last; do
    echo "draw$page=$(pdftoppm "${ppw[@]}" -r 18 -f "$page" -l "$page" "$file" 2>/dev/null | md5sum | cut -c1-32)"
  done
  if [[ $have_mutool == 1 ]]; then
    echo "mutool_messages=$(mupdf_messages "$file" "${mpw[@]}" -o /dev/null -r 18 "$file" "${first_last// /,}" | grep -c . || true)"
  fi
}

# One secured file against its original: the first check that fails, or "".
judge() { # original secured
  local original=$1 secured=$2
  local before after
  before=$(checks_of "$original")
  after=$(checks_of "$secured" "$user_pw")
  value() { grep -a -m1 "^$1=" <<<"$2" | cut -d= -f2-; }
  if ! qpdf --requires-password "$secured"; then echo "qpdf: opens without the password"; return; fi
  if ! qpdf --password="$user_pw" --decrypt "$secured" "$secured.plain" 2>/dev/null; then
    echo "qpdf: does not decrypt with the password"; rm -f -- "$secured.plain"; return
  fi
  rm -f -- "$secured.plain"
  [[ $(value qpdf_messages "$after") -le $(value qpdf_messages "$before") ]] || { echo "qpdf --check: new warnings"; return; }
  [[ $(value pages "$after") == "$(value pages "$before")" ]] || { echo "qpdf: page count differs"; return; }
  [[ $(grep -a '^info:' <<<"$after") == "$(grep -a '^info:' <<<"$before")" ]] || { echo "pdfinfo: pages or metadata differ"; return; }
  [[ $(value text "$after") == "$(value text "$before")" ]] || { echo "pdftotext: text differs"; return; }
  [[ $(grep '^draw' <<<"$after") == "$(grep '^draw' <<<"$before")" ]] || { echo "pdftoppm: first or last page drawn differently"; return; }
  if [[ $have_mutool == 1 ]]; then
    [[ $(value mutool_messages "$after") -le $(value mutool_messages "$before") ]] || { echo "mutool: new messages"; return; }
  fi
  echo ""
}

# Whether Poppler and MuPDF both open the original, and read the text of
# every page, without a message.
silent_in_readers() { # original
  [[ -z $(pdfinfo "$1" 2>&1 >/dev/null | tr -d '\000') && -z $(pdftotext "$1" /dev/null 2>&1 | tr -d '\000') ]] ||
    return 1
  [[ $have_mutool == 0 || -z $(mupdf_messages "$1" -F txt -o /dev/null "$1") ]]
}

# Refusals that are no damage: the document's own security, a signature, not a PDF.
export not_damage='^refused: (a password is needed|the document.s owner password is needed|the document is signed;.*|not a PDF file)$'

# The reason of a refusal, without the file and qpdf's detail.
reason_of() { sed -e 's/^Error: [^:]*: //' -e 's/ (.*)$//' <<<"$1"; }

check_one() { # set name error
  local set=$1 name=$2 error=$3 verdict silent=""
  local original=$scratch/originals/$name secured=$scratch/set-$set/$name
  if [[ -n $error ]]; then
    verdict="refused: $(reason_of "$error")"
    if [[ ! $verdict =~ $not_damage ]] && silent_in_readers "$original"; then
      silent=" (Poppler and MuPDF read it without a message)"
    fi
  elif [[ ! -f $secured ]]; then
    verdict="failed: the file is gone"
  else
    local failure
    failure=$(judge "$original" "$secured")
    if [[ -z $failure ]]; then verdict=secured; else verdict="failed: $failure"; fi
  fi
  printf '%s\t%s\t%s\n' "$name" "$verdict" "$silent" >"$scratch/results/$set-$name"
}
export -f mupdf_messages checks_of judge silent_in_readers reason_of check_one

for set in A B; do
  cp -a "$scratch/originals" "$scratch/set-$set"
  log=$scratch/nvdriver-$set.log
  # shellcheck disable=SC2086 # the option set is a list of words
  env XDG_RUNTIME_DIR="$env_dir/run" XDG_STATE_HOME="$env_dir/state" TMPDIR="$env_dir/tmp" \
    "$bin/nvdriver" "$scratch/set-$set" -m "*.pdf" ${options[$set]} -to 600000 2>"$log" || true
  # Each file's path line, then its error line when there is one.
  awk -v dir="$scratch/set-$set/" '
    index($0, dir) == 1 && index($0, "Error: ") != 1 { if (name != "") print name "\t" error; name = substr($0, length(dir) + 1); error = ""; next }
    /^Error: / && name != "" { error = $0 }
    END { if (name != "") print name "\t" error }' "$log" >"$scratch/jobs-$set.tsv"
  while IFS=$'\t' read -r name error; do
    printf '%s\0%s\0%s\0' "$set" "$name" "$error"
  done <"$scratch/jobs-$set.tsv" | xargs -0 -n 3 -P "$jobs" bash -c 'check_one "$1" "$2" "$3"' _
  while IFS=$'\t' read -r name source; do
    [[ -f $scratch/results/$set-$name ]] || printf '%s\t%s\t\n' "$name" "failed: not in the log" >"$scratch/results/$set-$name"
  done <"$scratch/names.tsv"
done

# The table.
cat "$scratch"/results/A-* | sed 's/^/A\t/' >"$scratch/all.tsv"
cat "$scratch"/results/B-* | sed 's/^/B\t/' >>"$scratch/all.tsv"
echo "Corpus: $corpus ($n PDFs)"
echo "Set A: ${options[A]}"
echo "Set B: ${options[B]}"
[[ $have_mutool == 1 ]] || echo "(mutool is not installed: MuPDF did not check)"
echo
printf '| %-76s | %7s | %7s |\n' "outcome" "set A" "set B"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..78})" "---------" "---------"
cut -f3 "$scratch/all.tsv" | sort | uniq | while IFS= read -r verdict; do
  a=$(awk -F'\t' -v v="$verdict" '$1 == "A" && $3 == v' "$scratch/all.tsv" | wc -l)
  b=$(awk -F'\t' -v v="$verdict" '$1 == "B" && $3 == v' "$scratch/all.tsv" | wc -l)
  printf '| %-76s | %7d | %7d |\n' "$verdict" "$a" "$b"
done
silent_a=$(awk -F'\t' '$1 == "A" && $4 != ""' "$scratch/all.tsv" | wc -l)
silent_b=$(awk -F'\t' '$1 == "B" && $4 != ""' "$scratch/all.tsv" | wc -l)
printf '| %-76s | %7d | %7d |\n' "refused as damaged, though Poppler and MuPDF read it without a message" \
  "$silent_a" "$silent_b"

# The files behind every line that is not "secured".
if grep -qvP '^\w\t[^\t]*\tsecured\t' "$scratch/all.tsv"; then
  echo
  echo "Files not secured:"
  while IFS=$'\t' read -r set name verdict silent; do
    [[ $verdict == secured ]] && continue
    printf '  %s %s: %s%s\n' "$set" "$(awk -F'\t' -v n="$name" '$1 == n { print $2; exit }' "$scratch/names.tsv")" \
      "$verdict" "$silent"
  done <"$scratch/all.tsv"
fi
failed=$(grep -c $'\tfailed: ' "$scratch/all.tsv" || true)
[[ $failed -eq 0 ]]
