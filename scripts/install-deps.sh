#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Idempotent and quiet: it does nothing and prints nothing when all are there.
#   install-deps.sh           the native build, its tests and packaging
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
  libidn-dev
  nlohmann-json3-dev
  mupdf-tools
  acl attr passwd util-linux
  time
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
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
if [[ "${1:-native}" == windows-run ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
