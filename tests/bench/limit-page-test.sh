#!/usr/bin/env bash
# limit-page-test.sh NOLVET LIMIT: the benchmark's limit must write nolvet's page byte for byte, so that the
# benchmark compares the same work. The colours are drawn at random and the date moves, so both are masked.
set -euo pipefail
nolvet=${1:?usage: limit-page-test.sh NOLVET LIMIT}
limit=${2:?usage: limit-page-test.sh NOLVET LIMIT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/../support/masked-page.sh"

"$nolvet" </dev/null >"$work/nolvet"
"$limit" </dev/null >"$work/limit"
masked_page <"$work/nolvet" >"$work/nolvet.masked"
masked_page <"$work/limit" >"$work/limit.masked"
[ "$(grep -c '^<font color="#RRGGBB">[A-Z]&nbsp;</font>$' "$work/limit.masked")" -eq 26 ] || {
  echo "the limit's page lacks its 26 letter lines"; exit 1; }
if ! cmp -s "$work/nolvet.masked" "$work/limit.masked"; then
  echo "the limit's page differs from nolvet's (colours and date masked):"
  diff "$work/nolvet.masked" "$work/limit.masked" || true
  exit 1
fi
echo "the limit writes nolvet's page, $(wc -c <"$work/limit") bytes"
