#!/usr/bin/env bash
# make-icons.sh: renders assets/nolvet.svg into the three PNG sizes and the Windows .ico that the build
# installs and embeds. Run it after changing the drawing and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-icons.sh: $tool is missing (scripts/setup.sh icons)" >&2; exit 1; }
done
pngs=()
for size in 16 32 48; do
  png="assets/icons/nolvet-${size}.png"
  rsvg-convert --width "$size" --height "$size" --output "$png" assets/nolvet.svg
  pngs+=("$png")
done
icotool --create --output assets/icons/nolvet.ico "${pngs[@]}"
