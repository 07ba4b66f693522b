#!/bin/sh
# memcheck.sh PROGRAM ABSENT PRIVATE_DEV clean|alone: runs the real program under valgrind memcheck, with
# its library beside it ("clean") or without one ("alone": ABSENT, the same program built to look for a
# library file that nothing provides). Where a mount namespace can be had, PRIVATE_DEV
# (tests/support/private-dev.sh) runs it without a /dev/log, so that its entries go to standard error
# rather than to the machine's log.
# Passes when memcheck finds no error and nothing definitely lost, and the program exits as it should:
# 0 after a whole page, 1 at the presence gate.
set -eu
program=$1 absent=$2 private_dev=$3 mode=$4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
want=0
if [ "$mode" = alone ]; then
  program=$absent
  want=1
fi
unlogged=
if sh "$private_dev" none true 2>/dev/null; then unlogged="sh $private_dev none"; fi
status=0
env -i PATH=/usr/bin:/bin $unlogged \
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite "$program" >"$folder/page" </dev/null || status=$?
if [ "$status" -ne "$want" ]; then
  echo "memcheck: exit status $status, wanted $want (99: memcheck found errors or a definite leak)"
  exit 1
fi
if [ "$mode" = clean ] && ! tail -c 15 "$folder/page" | grep -q '</body></html>'; then
  echo "memcheck: the page did not reach its end"
  exit 1
fi
echo "memcheck: clean ($mode)"
