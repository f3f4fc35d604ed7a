#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for a bounded
# time: scripts/fuzz.sh [seconds per target, default 60].
# The kept inputs of fuzz/corpus/<target>/ seed each run; what the run finds
# goes to the build folder, not into the source tree. A crashing input is left
# in <build>/artifacts/<target>/; copy it into fuzz/corpus/<target>/ once the
# fault is fixed, and the replay tests run it with the rest of the suite.
# NV_FUZZ_BUILD names the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${NV_FUZZ_BUILD:-build-fuzz}
# The targets, as fuzz/Targets.cmake lists them: one nv_fuzz_target() each.
mapfile -t targets < <(sed -n 's/^nv_fuzz_target(\([A-Za-z0-9_]*\).*/\1/p' fuzz/Targets.cmake)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets found in fuzz/Targets.cmake" >&2
  exit 1
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

failed=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  log="$build/$target.log"
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "$target: ok, $runs executions in ${seconds}s"
  else
    failed=1
    echo "$target: FAILED, see $log and $artifacts/"
    grep -m 5 -E 'property failed|ERROR: |SUMMARY' "$log" || true
  fi
done
exit $failed
