#!/usr/bin/env bash
# Builds the deliverables for 32-bit Windows with mingw-w64: nvdriver.exe and
# Norvastel.api, against the system's windows.h, ddeml.h and ole2.h and the
# plug-in SDK headers; and, to run them (scripts/windows-test.sh), the test
# host pdfhost.exe and platformcheck.exe. Compiles and links only.
#   scripts/windows-build.sh [build-folder]     (default: build-win)
# Then checks that the plug-in exports PlugInMain and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows

dir=${1:-build-win}
cmake -S windows -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)"

exports=$(i686-w64-mingw32-objdump -p "$dir/Norvastel.api" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
if [[ "$exports" != "PlugInMain" ]]; then
  echo "Norvastel.api must export PlugInMain only; it exports: ${exports:-nothing}" >&2
  exit 1
fi
echo "Windows build: $dir/nvdriver.exe, $dir/Norvastel.api (exports: $exports), $dir/pdfhost.exe, $dir/platformcheck.exe"
