#!/usr/bin/env bash
# Throughput of whole batches: nvdriver (host starting, host running) against a
# shell loop of qpdf, a shell loop of mutool, a shell loop of pdftk and the
# floor (libqpdf alone in one process), on the same files with the same
# settings: user and owner password, printing and copying forbidden. Also the
# host's peak memory after many jobs against after few, and the time until the
# first file is secured. Then the same sets on all cores: nvdriver -j <cores>
# and -j <cores/2> against xargs -P<cores> qpdf (with and without a final
# sync, since qpdf does not flush what it writes) and as many floor processes,
# each on its own share of the files; and the pool's idle memory after them.
# The sets: small files, long files, large image files, and the real set (the
# PDFs under /usr/share/doc, three documentation packages installed for it when
# there are few).
#
#   scripts/bench-batch.sh [--quick] [--sets LIST] [--all-cores]
#
# --sets LIST measures only the sets named (a comma-separated list of small,
# long, large and real); --all-cores only their runs on all cores. Either
# leaves out the memory runs over many jobs, which need every set; the peak
# memory on the large files is still measured when the large set is.
#
# Each pipe here reads its input to the end: with pipefail, an early "head"
# would fail the run on a full pipe.
#
# Builds a release tree if needed (BUILD_DIR, default build-release), makes its
# data in a scratch folder under TMPDIR (or BENCH_DIR) and removes it at the
# end. --quick runs smaller sets, to try the command out. ROUNDS (default 5,
# 3 with --quick) sets how many times each run is repeated; the rounds are
# interleaved (each round runs every peer once, in turn) and the median counts.
set -euo pipefail
trap 'echo "bench-batch: failed at line $LINENO" >&2' ERR

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
[[ $build = /* ]] || build=$root/$build

small_count=1000 long_count=20 long_pages=300 large_count=2 large_mb=50
pdftk_small=100 memory_few=100 memory_passes=10 rounds=${ROUNDS:-5}
sets="small long large real" all_sets=1 serial_runs=1
usage() { echo "usage: $0 [--quick] [--sets small,long,large,real] [--all-cores]" >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick)
      small_count=100 long_count=4 long_pages=100 large_count=1 large_mb=10
      pdftk_small=10 memory_few=20 memory_passes=3 rounds=${ROUNDS:-3}
      ;;
    --sets)
      [[ $# -ge 2 && $2 =~ ^(small|long|large|real)(,(small|long|large|real))*$ ]] || usage
      sets=${2//,/ } all_sets=0
      shift
      ;;
    --all-cores) serial_runs=0 all_sets=0 ;;
    *) usage ;;
  esac
  shift
done
measured() { [[ " $sets " == *" $1 "* ]]; }

user_pw=bench-user
owner_pw=bench-owner

# pdftk is a peer only: installed here, for the benchmark, when it is missing.
if ! command -v pdftk >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo -n"
  echo "Installing pdftk for the benchmark"
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends pdftk; } \
    >/dev/null 2>&1 || true
fi

# The real set: documentation PDFs; where the system has few, three packages
# of them (about 200 documents of all sizes, 75 MB, most of them LaTeX manuals).
real_pdfs() { find /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f 2>/dev/null | sort; }
if (($(real_pdfs | wc -l) < 100)) && command -v apt-get >/dev/null 2>&1; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo -n"
  echo "Installing documentation PDFs for the real set"
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    gnuplot-doc asymptote-doc texlive-latex-recommended-doc; } >/dev/null 2>&1 || true
fi

# The build tree's hosts have the default pool, as an installed host does.
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target nvdriver pdfhost bench_batch_data bench_batch_floor bench_batch_timed >/dev/null

bin=$build/bin
host_exe=$(readlink -f "$bin/pdfhost")
scratch=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/nvbatch-XXXXXX")
hosts_started=()

# The pdfhost that activation started for one private runtime folder (not one
# of its workers).
host_pid() {
  local run=$1 p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$host_exe" ]] || continue
    tr '\0' '\n' <"$p/cmdline" 2>/dev/null | grep -qxF -- --worker-of && continue
    if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$run"; then
      echo "${p#/proc/}"
      return 0
    fi
  done
  return 1
}

# Every pdfhost process of that runtime folder: the activated host and its workers.
host_pids() {
  local run=$1 p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/exe" 2>/dev/null) == "$host_exe" ]] || continue
    if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$run"; then echo "${p#/proc/}"; fi
  done
}

stop_host() {
  local run=$1 pid i
  pid=$(host_pid "$run") || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  local run
  for run in "${hosts_started[@]}"; do stop_host "$run"; done
  rm -rf -- "$scratch"
}
trap cleanup EXIT

# A private runtime, state and temp folder, so that no host of another run is met or left.
# Sets env; not run in a subshell, so that cleanup knows every runtime folder.
new_env() {
  env=$scratch/env-$1
  mkdir -p "$env/run" "$env/state" "$env/tmp"
  chmod 700 "$env/run"
  hosts_started+=("$env/run")
}

restore() { # set
  rm -rf -- "$scratch/files/$1"
  mkdir -p "$scratch/files"
  cp -a "$scratch/data/$1" "$scratch/files/$1"
}

# Files of a set, in the walk's order.
files_of() { find "$scratch/files/$1" -maxdepth 1 -name '*.pdf' | sort; }

# Every file secured with the user password, AES-256; checked by qpdf itself.
check_secured() { # folder label aes
  local f first last
  first=$(find "$1" -name '*.pdf' | sort | sed -n 1p)
  last=$(find "$1" -name '*.pdf' | sort | tail -1)
  for f in "$first" "$last"; do
    if ! qpdf --requires-password "$f" || ! qpdf --show-encryption --password="$user_pw" "$f" 2>/dev/null |
      grep -q "file encryption method: $3"; then
      echo "FAILED: $2 left $f not secured" >&2
      exit 1
    fi
  done
}

timed() { # first-file -- command...; sets elapsed and first
  local out
  out=$("$bin/bench_batch_timed" --first "$@")
  elapsed=$(awk '$1 == "elapsed" {print $2}' <<<"$out")
  first=$(awk '$1 == "first" {print $2}' <<<"$out")
}

run_nvdriver() { # env set [temp folder [more nvdriver options...]]
  local env=$1 set=$2 temp=${3:-$1/tmp} log=$scratch/nvdriver-$2.log
  shift 3 2>/dev/null || shift $#
  env XDG_RUNTIME_DIR="$env/run" XDG_STATE_HOME="$env/state" TMPDIR="$temp" \
    "$bin/nvdriver" "$scratch/files/$set" -m "*.pdf" -u "$user_pw" -o "$owner_pw" -np -nc "$@" 2>"$log"
  if grep -q '^Error: \|system error' "$log"; then
    echo "FAILED: nvdriver reported errors on $set:" >&2
    grep -m5 '^Error: \|system error' "$log" >&2
    exit 1
  fi
}
export -f run_nvdriver
export scratch bin user_pw owner_pw

declare -A seconds samples count first_seen
results=()
# Every round's time is kept; the median counts (median_all, once measured).
# The machine's load (1-minute average) is read at every run recorded.
loads=()
record() { # key set label files seconds
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  [[ -n ${samples[$1]:-} ]] || results+=("$1|$2|$5")
  samples[$1]="${samples[$1]:-} $4"
  count[$1]=$3
}
median_all() {
  local key
  for key in "${!samples[@]}"; do
    seconds[$key]=$(tr ' ' '\n' <<<"${samples[$key]}" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
      print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  done
}

measure_set() { # set label pdftk-files
  local set=$1 label=$2 pdftk_n=$3 env n firstfile round
  n=$(find "$scratch/data/$set" -name '*.pdf' | wc -l)
  for ((round = 1; round <= rounds; round++)); do
    new_env "$set-$round"

    restore "$set"
    firstfile=$(files_of "$set" | sed -n 1p)
    timed "$firstfile" -- bash -c 'run_nvdriver "$1" "$2"' _ "$env" "$set"
    check_secured "$scratch/files/$set" "nvdriver" AESv3
    record "$set.cold" "$label" "$n" "$elapsed" "nvdriver, host starting"
    if [[ -z ${first_seen[$set]:-} ]] || awk -v a="$first" -v b="${first_seen[$set]}" 'BEGIN { exit !(a > b) }'; then
      first_seen[$set]=$first # the worst round counts here
    fi

    restore "$set"
    timed "$firstfile" -- bash -c 'run_nvdriver "$1" "$2"' _ "$env" "$set"
    check_secured "$scratch/files/$set" "nvdriver" AESv3
    record "$set.warm" "$label" "$n" "$elapsed" "nvdriver, host running"

    stop_host "$env/run"

    restore "$set"
    timed "$firstfile" -- bash -c 'for f in "$1"/*.pdf; do
        qpdf --encrypt "$user_pw" "$owner_pw" 256 --print=none --extract=n -- "$f" --replace-input 2>/dev/null || exit 1
      done' _ "$scratch/files/$set"
    check_secured "$scratch/files/$set" "the qpdf loop" AESv3
    record "$set.qpdf" "$label" "$n" "$elapsed" "qpdf loop"

    # mutool writes a new file, which the loop moves into place.
    restore "$set"
    timed "$firstfile" -- bash -c 'for f in "$1"/*.pdf; do
        mutool clean -E aes-256 -U "$user_pw" -O "$owner_pw" -P -2069 "$f" "$f.out" >/dev/null 2>&1 &&
          mv -f -- "$f.out" "$f" || exit 1
      done' _ "$scratch/files/$set"
    check_secured "$scratch/files/$set" "the mutool loop" AESv3
    record "$set.mutool" "$label" "$n" "$elapsed" "mutool loop"

    # pdftk starts a Java machine per file: one round only.
    if [[ $round -eq 1 && $pdftk_n -gt 0 ]] && command -v pdftk >/dev/null 2>&1; then
      restore "$set"
      files_of "$set" | sed -n "1,${pdftk_n}p" >"$scratch/pdftk-files"
      timed "$firstfile" -- bash -c 'while read -r f; do
          pdftk "$f" output "$f.out" user_pw "$user_pw" owner_pw "$owner_pw" encrypt_aes128 \
            allow ModifyContents ScreenReaders Assembly ModifyAnnotations FillIn 2>/dev/null &&
            mv -f -- "$f.out" "$f" || exit 1
        done <"$1"' _ "$scratch/pdftk-files"
      if ! qpdf --show-encryption --password="$user_pw" "$firstfile" 2>/dev/null | grep -q "file encryption method: AESv2" ||
        ! qpdf --requires-password "$firstfile"; then
        echo "FAILED: the pdftk loop left $firstfile not secured" >&2
        exit 1
      fi
      record "$set.pdftk" "$label" "$pdftk_n" "$elapsed" "pdftk loop (AES-128)"
    fi

    restore "$set"
    timed "$firstfile" -- "$bin/bench_batch_floor" "$scratch/files/$set" "$user_pw" "$owner_pw"
    check_secured "$scratch/files/$set" "the floor" AESv3
    record "$set.floor" "$label" "$n" "$elapsed" "floor (libqpdf, one process)"

    restore "$set"
    timed "$firstfile" -- "$bin/bench_batch_floor" --derive-once "$scratch/files/$set" "$user_pw" "$owner_pw"
    check_secured "$scratch/files/$set" "the floor" AESv3
    record "$set.floor1" "$label" "$n" "$elapsed" "floor, passwords hashed once"
  done
}

vm_hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

measure_memory() {
  local env pid jobs=0 pass hwm_few hwm_many
  new_env memory
  mkdir -p "$scratch/data/few"
  find "$scratch/data/small" -maxdepth 1 -name "*.pdf" | sort | sed -n "1,${memory_few}p" | xargs cp -t "$scratch/data/few"
  restore few
  run_nvdriver "$env" few
  jobs=$memory_few
  pid=$(host_pid "$env/run")
  hwm_few=$(vm_hwm_kb "$pid")
  # Then the small set and the few again and again, restored before each
  # batch: 100 + 9 * (1,000 + 100) = 10,000 jobs in the full run.
  for ((pass = 1; pass < memory_passes; pass++)); do
    restore small
    run_nvdriver "$env" small
    restore few
    run_nvdriver "$env" few
    jobs=$((jobs + small_count + memory_few))
  done
  if [[ $(host_pid "$env/run") != "$pid" ]]; then
    echo "FAILED: the host was restarted during the memory run" >&2
    exit 1
  fi
  hwm_many=$(vm_hwm_kb "$pid")
  stop_host "$env/run"
  memory_line=$(awk -v f="$hwm_few" -v m="$hwm_many" -v nf="$memory_few" -v nm="$jobs" 'BEGIN {
    printf "host peak resident memory (VmHWM): %.1f MB after %d jobs, %.1f MB after %d jobs: +%.1f %% (target <= 10 %%) %s",
      f / 1024, nf, m / 1024, nm, (m - f) * 100 / f, ((m - f) * 100 / f <= 10) ? "met" : "NOT MET" }')
}

# Peak memory on the large files: a fresh host's VmHWM after it secured them,
# against the largest peak of the qpdf command on each of them.
measure_peak() {
  local env pid hwm qpdf_kb=0 kb f
  new_env peak
  restore large
  run_nvdriver "$env" large
  pid=$(host_pid "$env/run")
  hwm=$(vm_hwm_kb "$pid")
  stop_host "$env/run"
  restore large
  for f in $(files_of large); do
    /usr/bin/time -o "$scratch/qpdf-peak" -f '%M' qpdf --encrypt "$user_pw" "$owner_pw" 256 --print=none \
      --extract=n -- "$f" --replace-input 2>/dev/null
    kb=$(tail -1 "$scratch/qpdf-peak")
    ((kb > qpdf_kb)) && qpdf_kb=$kb
  done
  peak_line=$(awk -v h="$hwm" -v q="$qpdf_kb" 'BEGIN {
    printf "host peak resident memory on the large files: %.1f MB, the qpdf command %.1f MB: %.2fx (target <= 1.5) %s",
      h / 1024, q / 1024, h / q, (h / q <= 1.5) ? "met" : "NOT MET" }')
}


# All cores. Each set is dealt out into one folder per core (part-NN), so
# that each floor process has its own share; nvdriver walks the parts with -s
# and runs -j <cores> jobs at once on the host's pool of workers; xargs starts
# one qpdf per file, <cores> at a time.
cores=$(nproc)
((cores > 16)) && cores=16
half=$(((cores + 1) / 2))
deal_out() { # set [parts [name]]
  local set=$1 parts=${2:-$cores} name=${3:-$1.par} i=0 f
  rm -rf -- "$scratch/data/$name"
  for ((i = 0; i < parts; i++)); do mkdir -p "$scratch/data/$name/part-$(printf %02d "$i")"; done
  i=0
  for f in $(find "$scratch/data/$set" -maxdepth 1 -name '*.pdf' | sort); do
    cp -- "$f" "$scratch/data/$name/part-$(printf %02d $((i % parts)))/"
    i=$((i + 1))
  done
}

# What the machine itself allows -j to reach on the small set: hashed-once
# floors, <cores> against <cores/2>, each on a folder of its own and all
# sharing one folder (as the jobs of one nvdriver run do: on some file systems
# a folder's saves wait for one another).
measure_floor_scaling() { # round
  local n
  if (($1 == 1)); then deal_out small "$half" small.halfpar; fi
  restore small.halfpar
  timed "" -- bash -c 'for part in "$1"/part-*; do
      "$bin/bench_batch_floor" --derive-once "$part" "$user_pw" "$owner_pw" &
    done
    wait' _ "$scratch/files/small.halfpar"
  check_secured "$scratch/files/small.halfpar" "the floor" AESv3
  record "small.par.floor1half" "$small_count one-page files" "$small_count" "$elapsed" "$half floors, hashed once"
  for n in "$cores" "$half"; do
    restore small
    timed "" -- bash -c 'for ((k = 0; k < $2; k++)); do
        "$bin/bench_batch_floor" --derive-once --share "$k/$2" "$1" "$user_pw" "$owner_pw" &
      done
      wait' _ "$scratch/files/small" "$n"
    check_secured "$scratch/files/small" "the floor" AESv3
    record "small.par.shared$n" "$small_count one-page files" "$small_count" "$elapsed" "$n floors sharing one folder"
  done
}

measure_parallel() { # set label
  local set=$1.par label=$2 env n round part
  deal_out "$1"
  n=$(find "$scratch/data/$set" -name '*.pdf' | wc -l)
  for ((round = 1; round <= rounds; round++)); do
    new_env "$set-$round"
    restore "$set"
    run_nvdriver "$env" "$set" "" -s -j "$cores" # starts the host and its workers
    restore "$set"
    timed "" -- bash -c 'run_nvdriver "$1" "$2" "" -s -j "$3"' _ "$env" "$set" "$cores"
    check_secured "$scratch/files/$set" "nvdriver -j" AESv3
    record "$set.warm" "$label" "$n" "$elapsed" "nvdriver -j $cores, host running"
    restore "$set"
    timed "" -- bash -c 'run_nvdriver "$1" "$2" "" -s -j "$3"' _ "$env" "$set" "$half"
    check_secured "$scratch/files/$set" "nvdriver -j" AESv3
    record "$set.half" "$label" "$n" "$elapsed" "nvdriver -j $half, host running"
    restore "$set"
    timed "" -- bash -c 'run_nvdriver "$1" "$2" "" -s -j 1' _ "$env" "$set"
    check_secured "$scratch/files/$set" "nvdriver -j 1" AESv3
    record "$set.j1" "$label" "$n" "$elapsed" "nvdriver -j 1, host running"
    restore "$set"
    timed "" -- bash -c 'run_nvdriver "$1" "$2" "" -s' _ "$env" "$set"
    check_secured "$scratch/files/$set" "nvdriver" AESv3
    record "$set.serial" "$label" "$n" "$elapsed" "nvdriver without -j"
    stop_host "$env/run"

    restore "$set"
    timed "" -- bash -c 'find "$1" -name "*.pdf" -print0 | xargs -0 -n 1 -P "$2" sh -c '"'"'
        qpdf --encrypt "$0" "$1" 256 --print=none --extract=n -- "$2" --replace-input 2>/dev/null'"'"' \
        "$user_pw" "$owner_pw"' _ "$scratch/files/$set" "$cores"
    check_secured "$scratch/files/$set" "xargs qpdf" AESv3
    record "$set.xargs" "$label" "$n" "$elapsed" "xargs -P$cores qpdf"

    restore "$set"
    timed "" -- bash -c 'find "$1" -name "*.pdf" -print0 | xargs -0 -n 1 -P "$2" sh -c '"'"'
        qpdf --encrypt "$0" "$1" 256 --print=none --extract=n -- "$2" --replace-input 2>/dev/null'"'"' \
        "$user_pw" "$owner_pw" && sync' _ "$scratch/files/$set" "$cores"
    check_secured "$scratch/files/$set" "xargs qpdf" AESv3
    record "$set.xsync" "$label" "$n" "$elapsed" "xargs -P$cores qpdf, then sync"

    restore "$set"
    timed "" -- bash -c 'for part in "$1"/part-*; do
        "$bin/bench_batch_floor" "$part" "$user_pw" "$owner_pw" &
      done
      wait' _ "$scratch/files/$set"
    check_secured "$scratch/files/$set" "the floor" AESv3
    record "$set.floors" "$label" "$n" "$elapsed" "$cores floors"

    restore "$set"
    timed "" -- bash -c 'for part in "$1"/part-*; do
        "$bin/bench_batch_floor" --derive-once "$part" "$user_pw" "$owner_pw" &
      done
      wait' _ "$scratch/files/$set"
    check_secured "$scratch/files/$set" "the floor" AESv3
    record "$set.floor1" "$label" "$n" "$elapsed" "$cores floors, hashed once"
    if [[ $1 == small ]]; then measure_floor_scaling "$round"; fi
  done
}

# Peak resident memory of the whole pool (the sum over its processes) after
# few jobs and after many, every worker busy.
measure_parallel_memory() {
  local env pass jobs few many
  new_env parmemory
  deal_out few
  restore few.par
  run_nvdriver "$env" few.par "" -s -j "$cores"
  jobs=$memory_few
  few=$(pool_hwm_kb "$env/run")
  deal_out small
  for ((pass = 1; pass < memory_passes; pass++)); do
    restore small.par
    run_nvdriver "$env" small.par "" -s -j "$cores"
    restore few.par
    run_nvdriver "$env" few.par "" -s -j "$cores"
    jobs=$((jobs + small_count + memory_few))
  done
  many=$(pool_hwm_kb "$env/run")
  local processes
  processes=$(host_pids "$env/run" | wc -l)
  stop_host "$env/run"
  parallel_memory_line=$(awk -v f="$few" -v m="$many" -v nf="$memory_few" -v nm="$jobs" -v p="$processes" 'BEGIN {
    printf "pool peak resident memory (%d processes, VmHWM summed): %.1f MB after %d jobs, %.1f MB after %d jobs: +%.1f %% (target <= 10 %%) %s",
      p, f / 1024, nf, m / 1024, nm, (m - f) * 100 / f, ((m - f) * 100 / f <= 10) ? "met" : "NOT MET" }')
}
vm_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Resident memory of the idle pool after the large and real sets on all
# cores, against an idle host that ran the small set one job at a time.
measure_idle_pool() {
  local env pid pool=0 single processes
  new_env idlepool
  restore large.par
  run_nvdriver "$env" large.par "" -s -j "$cores"
  restore real.par
  run_nvdriver "$env" real.par "" -s -j "$cores"
  sleep 3 # the pool replaces the workers that grew past their bound
  for pid in $(host_pids "$env/run"); do pool=$((pool + $(vm_rss_kb "$pid"))); done
  processes=$(host_pids "$env/run" | wc -l)
  stop_host "$env/run"
  new_env idlesingle
  restore small
  run_nvdriver "$env" small
  single=$(vm_rss_kb "$(host_pid "$env/run")")
  stop_host "$env/run"
  idle_pool_line=$(awk -v p="$pool" -v s="$single" -v n="$processes" 'BEGIN {
    printf "idle pool after the large and real sets: %.1f MB in %d processes (VmRSS summed), %.1f MB each, an idle host after the small set %.1f MB: %.2fx (target <= 2) %s",
      p / 1024, n, p / n / 1024, s / 1024, p / n / s, (p / n / s <= 2) ? "met" : "NOT MET" }')
}

pool_hwm_kb() { # run
  local total=0 pid
  for pid in $(host_pids "$1"); do total=$((total + $(vm_hwm_kb "$pid"))); done
  echo "$total"
}

echo "Machine: $(nproc) cores, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | sed -n 1p)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB, $(uname -sr)," \
  "scratch on $(df -T "$scratch" | awk 'NR == 2 {print $2}'); qpdf $(qpdf --version | awk 'NR == 1 {print $3}')"
echo "Settings: user and owner password, printing and copying forbidden; AES-256 (pdftk: AES-128, its strongest)"
echo

start=$SECONDS
mkdir -p "$scratch/data/small" "$scratch/data/long" "$scratch/data/large" "$scratch/data/real"
if measured small || ((all_sets)); then "$bin/bench_batch_data" small "$scratch/data/small" "$small_count"; fi
if measured long; then "$bin/bench_batch_data" pages "$scratch/data/long" "$long_count" "$long_pages"; fi
if measured large; then "$bin/bench_batch_data" images "$scratch/data/large" "$large_count" "$large_mb"; fi
large_size=$(du -sm "$scratch/data/large" | awk '{print $1}')
# The real set: each documentation PDF that qpdf opens without a password.
i=0
while read -r f; do
  i=$((i + 1))
  out=$scratch/data/real/doc-$(printf %03d "$i").pdf
  if [[ $f == *.gz ]]; then gzip -dc -- "$f" >"$out" 2>/dev/null || rm -f -- "$out"; else cp -- "$f" "$out"; fi
  if [[ -f $out ]] && ! qpdf --check -- "$out" >/dev/null 2>&1; then rm -f -- "$out"; fi
  if [[ -f $out ]] && qpdf --requires-password -- "$out" 2>/dev/null; then rm -f -- "$out"; fi
  # Only documents that every peer can secure: a peer that fails stops the run.
  if [[ -f $out ]] && ! mutool clean -E aes-256 -U u -O o "$out" "$scratch/probe.pdf" >/dev/null 2>&1; then
    rm -f -- "$out"
  fi
  rm -f -- "$scratch/probe.pdf"
done < <(if measured real; then real_pdfs; fi)
real_count=$(find "$scratch/data/real" -name '*.pdf' | wc -l)
real_size=$(du -sm "$scratch/data/real" | awk '{print $1}')

declare -A set_label=([small]="$small_count one-page files" [long]="$long_count files of $long_pages pages"
  [large]="$large_count image files, $large_size MB" [real]="$real_count documents, $real_size MB")
declare -A set_pdftk=([small]=$pdftk_small [long]=$long_count [large]=$large_count [real]=0)
if ((serial_runs)); then
  for set in $sets; do measure_set "$set" "${set_label[$set]}" "${set_pdftk[$set]}"; done
fi
if ((all_sets)); then measure_memory; fi
for set in $sets; do measure_parallel "$set" "${set_label[$set]}"; done
if ((all_sets)); then
  measure_parallel_memory
  measure_idle_pool
fi
median_all
peak_line=""
if ! measured large; then
  :
elif [[ -x /usr/bin/time ]]; then measure_peak; else peak_line="/usr/bin/time is missing: no peak-memory figure"; fi

if ! command -v pdftk >/dev/null 2>&1; then
  echo "pdftk is not installed and could not be installed: its loop is skipped"
  echo
fi
printf '%-26s %-30s %6s %9s %9s %16s %16s\n' "data set" "run" "files" "seconds" "files/s" "host start/this" "host running/this"
for entry in "${results[@]}"; do
  IFS='|' read -r key label what <<<"$entry"
  [[ $key == *.par.* ]] && continue
  set=${key%%.*}
  awk -v l="$label" -v w="$what" -v n="${count[$key]:-}" -v s="${seconds[$key]:-}" \
    -v c="${seconds[$set.cold]:-}" -v cn="${count[$set.cold]:-}" -v h="${seconds[$set.warm]:-}" 'BEGIN {
      rate = n / s; cold = cn / c; warm = cn / h
      printf "%-26s %-30s %6d %9.3f %9.1f %15.2fx %15.2fx\n", l, w, n, s, rate, cold / rate, warm / rate }'
done
echo "(the last two columns: files per second of nvdriver over this run's; above 1 means nvdriver is faster)"
echo
echo "All cores ($cores jobs at once; each set dealt out into $cores folders):"
printf '%-26s %-30s %6s %9s %9s %16s\n' "data set" "run" "files" "seconds" "files/s" "nvdriver -j/this"
for entry in "${results[@]}"; do
  IFS='|' read -r key label what <<<"$entry"
  [[ $key == *.par.* ]] || continue
  set=${key%.*}
  awk -v l="$label" -v w="$what" -v n="${count[$key]:-}" -v s="${seconds[$key]:-}" -v h="${seconds[$set.warm]:-}" 'BEGIN {
      printf "%-26s %-30s %6d %9.3f %9.1f %15.2fx\n", l, w, n, s, n / s, s / h }'
done
echo "(\"floor, passwords hashed once\" gives every file the same file key and the same /O /U /OE /UE /Perms;"
echo " nvdriver keeps only the password hashes and gives every file its own key, /OE, /UE and /Perms)"
echo

# A target whose runs were not measured (see --sets) is left out.
target() { # text value comparison limit
  [[ -n $2 ]] || return 0
  awk -v t="$1" -v v="$2" -v op="$3" -v lim="$4" 'BEGIN {
    ok = (op == ">=") ? v >= lim : v <= lim
    printf "  %-62s %6.2f (target %s %s) %s\n", t, v, op, lim, ok ? "met" : "NOT MET" }'
}
ratio() { [[ -z $1 || -z $2 ]] || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
echo "Targets:"
target "$small_count one-page files, host starting: times as fast as qpdf loop" "$(ratio "${seconds[small.qpdf]:-}" "${seconds[small.cold]:-}")" ">=" 2
target "$small_count one-page files, host running: times as fast as qpdf loop" "$(ratio "${seconds[small.qpdf]:-}" "${seconds[small.warm]:-}")" ">=" 2
target "$small_count one-page files, host starting: time over the floor's" "$(ratio "${seconds[small.cold]:-}" "${seconds[small.floor]:-}")" "<=" 1.3
target "$small_count one-page files, host running: time over the floor's" "$(ratio "${seconds[small.warm]:-}" "${seconds[small.floor]:-}")" "<=" 1.3
target "$small_count one-page files, host running: over the hashed-once floor" "$(ratio "${seconds[small.warm]:-}" "${seconds[small.floor1]:-}")" "<=" 1.3
for set in long large real; do
  target "${set} files, host starting: time over the floor's" "$(ratio "${seconds[$set.cold]:-}" "${seconds[$set.floor]:-}")" "<=" 1.1
  target "${set} files, host running: time over the floor's" "$(ratio "${seconds[$set.warm]:-}" "${seconds[$set.floor]:-}")" "<=" 1.1
  target "${set} files, host running: over the hashed-once floor" "$(ratio "${seconds[$set.warm]:-}" "${seconds[$set.floor1]:-}")" "<=" 1.1
done
target "$small_count one-page files, -j $cores: times as fast as xargs -P$cores qpdf" "$(ratio "${seconds[small.par.xargs]:-}" "${seconds[small.par.warm]:-}")" ">=" 2.5
target "$small_count one-page files, -j $cores: share of $cores floors' speed" "$(ratio "${seconds[small.par.floors]:-}" "${seconds[small.par.warm]:-}")" ">=" 0.85
target "$small_count one-page files, -j $cores: share of $cores hashed-once floors" "$(ratio "${seconds[small.par.floor1]:-}" "${seconds[small.par.warm]:-}")" ">=" 0.85
for set in small long large real; do
  target "${set} files: -j $cores times as fast as -j $half" "$(ratio "${seconds[$set.par.half]:-}" "${seconds[$set.par.warm]:-}")" ">=" 1.4
done
[[ -z ${seconds[small.par.floor1half]:-} ]] ||
  awk -v own="$(ratio "${seconds[small.par.floor1half]:-}" "${seconds[small.par.floor1]:-}")" \
  -v one="$(ratio "${seconds[small.par.shared$half]:-}" "${seconds[small.par.shared$cores]:-}")" -v c="$cores" -v h="$half" 'BEGIN {
  printf "  %-62s %6.2f (folders of their own), %.2f (one folder shared)\n", "the floors themselves: " c " times as fast as " h, own, one }'
target "$small_count one-page files, -j 1: time over the one floor's" "$(ratio "${seconds[small.par.j1]:-}" "${seconds[small.floor]:-}")" "<=" 1.3
# The large files: a secured file is on disk when nvdriver reports it, which
# qpdf's own run does not wait for; against qpdf and a final sync, more.
declare -A xargs_target=([long]=1.2 [large]=1.0 [real]=1.2) xsync_target=([large]=1.5)
for set in long large real; do
  target "${set} files, -j $cores: times as fast as xargs -P$cores qpdf" "$(ratio "${seconds[$set.par.xargs]:-}" "${seconds[$set.par.warm]:-}")" ">=" "${xargs_target[$set]}"
  [[ -z ${xsync_target[$set]:-} ]] ||
    target "${set} files, -j $cores: times as fast as xargs qpdf, then sync" "$(ratio "${seconds[$set.par.xsync]:-}" "${seconds[$set.par.warm]:-}")" ">=" "${xsync_target[$set]}"
done
for set in small long large real; do
  target "${set} files, -j 1: time over the run without -j" "$(ratio "${seconds[$set.par.j1]:-}" "${seconds[$set.par.serial]:-}")" "<=" 1.05
done
for line in "${parallel_memory_line:-}" "${idle_pool_line:-}"; do [[ -z $line ]] || echo "  $line"; done
target "first file secured after starting nvdriver, no host (s)" "${first_seen[small]:-}" "<=" 0.5
for line in "${memory_line:-}" "$peak_line"; do [[ -z $line ]] || echo "  $line"; done
echo
echo "(median of $rounds interleaved rounds for each run, the slowest for the first file; load average"
echo " $(printf '%s\n' "${loads[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  printf "%s to %s, median %s", v[1], v[NR], v[int((NR + 1) / 2)] }') over the runs on $(nproc) cores; the pdftk loop runs once, on"
echo " the first $pdftk_small of the $small_count one-page files;"
echo " the memory run re-secures the same files, restored before each batch; whole run $((SECONDS - start)) s)"
