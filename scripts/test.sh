#!/usr/bin/env bash
# Builds everything twice (warnings as errors; then AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite in both builds,
# links the programs once more with link-time optimisation (which fails on a
# type defined twice under one name), then a bounded load run, a short run of
# each fuzzer, the Windows build run end to end under Wine, and the
# many-machine scripts on a Slurm cluster brought up on this machine (as root;
# NV_CLUSTER_TEST=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 -LE long
}

echo "== build with warnings as errors"
run_build build
echo "== the programs linked with link-time optimisation: no type defined twice under one name"
cmake -S . -B build-lto -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_WERROR=ON -DNV_LTO=ON >/dev/null
cmake --build build-lto -j "$jobs" --target nvdriver pdfhost Norvastel
echo "== load tests, bounded (NV_LOAD_FILES files a run)"
NV_LOAD_FILES=${NV_LOAD_FILES:-300} ctest --test-dir build --output-on-failure --timeout 600 -L long
echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_build build-asan -DNV_SANITIZE=ON
echo "== fuzzing, ${NV_FUZZ_SECONDS:-10} seconds a target"
bash scripts/fuzz.sh "${NV_FUZZ_SECONDS:-10}"
echo "== Windows build of the deliverables, run end to end under Wine"
bash scripts/windows-test.sh build-win
if [[ ${NV_CLUSTER_TEST:-1} == 0 ]]; then
  echo "== many machines: left out (NV_CLUSTER_TEST=0)"
else
  echo "== many machines: a Slurm cluster on this machine, one node killed mid-run"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo bash scripts/cluster-test.sh
fi
