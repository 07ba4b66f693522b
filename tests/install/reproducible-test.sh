#!/usr/bin/env bash
# reproducible-test.sh SOURCE FIRST "PATTERN..." COMMAND...: a second build, by COMMAND, of a copy of the
# tree SOURCE in another folder, every file of the copy dated 2001 and the build run later and under umask
# 077, gives each file that the first build left in FIRST under the PATTERNs byte for byte. In COMMAND,
# @TREE@ stands for the copy and @OUT@ for the folder that the second build leaves its files in.
# diffoscope explains any difference.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
source_dir=$1 first=$2 patterns=$3
shift 3
work=$(mktemp -d /tmp/nolvet-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/copy-tree.sh" "$source_dir" "$work/another-tree"
find "$work/another-tree" -exec touch --no-dereference --date='2001-02-03 04:05:06' {} +
command=()
for word in "$@"; do
  word=${word//@TREE@/$work/another-tree}
  command+=("${word//@OUT@/$work/out}")
done
(umask 077 && "${command[@]}") >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; fail "the second build"; }

different=()
# shellcheck disable=SC2086  # the patterns are expanded in FIRST
files=$(cd "$first" && ls -d $patterns) || fail "the first build left no $patterns in $first"
for file in $files; do
  [ -f "$work/out/$file" ] || fail "the second build made no $file"
  if ! cmp -s "$first/$file" "$work/out/$file"; then
    different+=("$file")
    timeout 300 diffoscope --no-progress --text - "$first/$file" "$work/out/$file" | head -n 80 || true
  fi
done
[ ${#different[@]} -eq 0 ] || fail "built twice, these differ: ${different[*]}"
echo "built twice, byte for byte the same: ${files//$'\n'/ }"
