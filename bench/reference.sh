#!/usr/bin/env bash
# reference.sh BUILD_FOLDER: the reference library, libtelquar8.so as it was at commit 9d8c132, built with
# the release preset's flags into BUILD_FOLDER/bench-reference/, so that the benchmark can compare the
# program and the limit on it and on the library of this tree in one run. The tree at that commit comes out
# of this repository's history with git archive; it is built once and kept while the commit stays the same.
# Without that history it says so and leaves the folder out, and bench/run.sh then measures this tree's
# library alone.
set -euo pipefail

reference=9d8c132
build=$(cd "${1:?usage: reference.sh BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$build/bench-reference
stamp=$folder/commit

if [ -f "$folder/libtelquar8.so" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$reference" ]; then
  exit 0
fi
if ! git -C "$here" cat-file -e "$reference^{commit}" 2>/dev/null; then
  echo "bench: commit $reference is not in this tree's history (no git history?): no reference library," \
    "the table shows this tree's library alone" >&2
  rm -rf "$folder"
  exit 0
fi

rm -rf "$folder"
mkdir -p "$folder/tree"
git -C "$here" archive "$reference" | tar -x -C "$folder/tree"
cmake --preset release -S "$folder/tree" -B "$folder/build" >"$folder/build.log"
cmake --build "$folder/build" --target telquar8 -j "${JOBS:-4}" >>"$folder/build.log"
cp "$folder/build/libtelquar8.so" "$folder/libtelquar8.so"
echo "$reference" >"$stamp"
