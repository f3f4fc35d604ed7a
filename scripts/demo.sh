#!/usr/bin/env bash
# Shows what the tool does: builds what the demo needs, makes a sample folder
# (a few PDFs, one in a subfolder, one file that only looks like a PDF), secures
# it with nvdriver, and shows the result with qpdf and pdfinfo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null

echo "== building nvdriver, pdfhost and the Norvastel plug-in"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNV_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target nvdriver pdfhost Norvastel nv_make_fixtures >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvastel-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fixtures="$scratch/fixtures"
sample="$scratch/sample"
mkdir -p "$fixtures" "$sample/reports"
build/tests/bin/nv_make_fixtures "$fixtures"
cp "$fixtures/images.pdf" "$sample/brochure.pdf"
cp "$fixtures/text.pdf" "$sample/letter.pdf"
cp "$fixtures/text.pdf" "$sample/reports/summary.pdf"
cp "$fixtures/notpdf.pdf" "$sample/notes.pdf"

echo
echo "== the sample folder"
(cd "$sample" && find . -type f | sort)
echo "(notes.pdf only looks like a PDF: it shows how a file that cannot be secured is logged)"

user=demo-user
owner=demo-owner
echo
echo "== nvdriver $sample -m \"*.pdf\" -s -u $user -o $owner -np -nc -ct"
status=0
build/bin/nvdriver "$sample" -m "*.pdf" -s -u "$user" -o "$owner" -np -nc -ct || status=$?
echo "(exit status $status)"

echo
echo "== qpdf --show-encryption --password=$user brochure.pdf"
qpdf --show-encryption --password="$user" "$sample/brochure.pdf" | sed -n '1,12p'
echo
echo "== without a password"
qpdf --show-encryption "$sample/brochure.pdf" 2>&1 | head -n 1 || true
echo
echo "== pdfinfo -upw $user of each secured file"
for file in brochure.pdf letter.pdf reports/summary.pdf; do
  printf '%-22s ' "$file"
  pdfinfo -upw "$user" "$sample/$file" | grep -E '^(Pages|Encrypted):' | tr -s ' ' | paste -sd ' '
done
echo
echo "== thumbnails in brochure.pdf (pages with a /Thumb image)"
qpdf --password="$user" --qdf --object-streams=disable --decrypt "$sample/brochure.pdf" - | grep -c '/Thumb ' || true
echo
echo "The host (pdfhost) was started by the driver and quits by itself after a minute without work."
exit "$status"
