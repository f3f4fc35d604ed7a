#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Idempotent and quiet: it does nothing and prints nothing when all are there.
#   install-deps.sh           the native build, its tests and packaging
#   install-deps.sh windows   the 32-bit Windows cross build (mingw-w64)
set -euo pipefail

native_packages=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev
  libqpdf-dev qpdf lintian
  libpoppler-cpp-dev libpoppler-private-dev poppler-utils
  clang libclang-rt-14-dev
  zlib1g-dev
  acl attr passwd util-linux
)

windows_packages=(
  g++-mingw-w64-i686 cmake ninja-build
)

case "${1:-native}" in
  native) packages=("${native_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  *) echo "usage: $0 [native|windows]" >&2; exit 2 ;;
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
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
