#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Idempotent and quiet: it does nothing and prints nothing when all are there.
#   install-deps.sh           the native build, its tests and packaging, and
#                             the readers the tests open secured files in
#                             (pdf.js from npm into tests/readers)
#   install-deps.sh windows   the 32-bit Windows cross build (mingw-w64)
#   install-deps.sh windows-run  that build and what runs it: Wine (32-bit, so
#                             the i386 architecture is added) and Xvfb
#   install-deps.sh cluster   the runs on many machines and their test: Slurm,
#                             MUNGE, GNU parallel, jq and the network tools
set -euo pipefail

native_packages=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev
  libqpdf-dev qpdf lintian gdb
  libpoppler-cpp-dev libpoppler-private-dev poppler-utils
  libnss3-tools
  clang libclang-rt-14-dev
  zlib1g-dev
  nlohmann-json3-dev
  mupdf-tools ghostscript
  acl attr passwd util-linux
  time
  python3
)

windows_packages=(
  g++-mingw-w64-i686 cmake ninja-build nlohmann-json3-dev
)

windows_run_packages=(
  "${windows_packages[@]}" wine wine32:i386 xvfb
)

cluster_packages=(
  slurm-wlm munge parallel jq iproute2 util-linux procps
)

case "${1:-native}" in
  native) packages=("${native_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  windows-run) packages=("${windows_run_packages[@]}") ;;
  cluster) packages=("${cluster_packages[@]}") ;;
  *) echo "usage: $0 [native|windows|windows-run|cluster]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# node and npm run pdf.js in the tests. A node of another packaging that
# brings its own npm serves as well, so the commands are what is looked for.
if [[ "${1:-native}" == native ]]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  if [[ "${1:-native}" == windows-run ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# pdf.js, at the version tests/readers/package.json pins, into that folder
# (npm runs as the user who runs this script, never through sudo).
if [[ "${1:-native}" == native ]]; then
  readers=$(cd "$(dirname "$0")/../tests/readers" && pwd)
  pinned=$(sed -n 's/.*"pdfjs-dist": *"\([^"]*\)".*/\1/p' "$readers/package.json")
  installed=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$readers/node_modules/pdfjs-dist/package.json" 2>/dev/null | head -1 || true)
  if [[ "$installed" != "$pinned" ]]; then
    echo "Installing: pdfjs-dist $pinned (npm) into tests/readers"
    (cd "$readers" && npm install --no-audit --no-fund --omit=optional --no-package-lock --silent)
  fi
fi
