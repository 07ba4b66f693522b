#!/bin/sh
# memcheck.sh PROGRAM ABSENT RECORDER clean|alone: runs the real program under valgrind memcheck, with its
# library beside it ("clean") or without one ("alone": ABSENT, the same program built to look for a library
# file that nothing provides), the system log recorded by RECORDER.
# Passes when memcheck finds no error and nothing definitely lost, and the program exits as it should:
# 0 after a whole page, 1 at the presence gate.
set -eu
program=$1 absent=$2 recorder=$3 mode=$4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
want=0
if [ "$mode" = alone ]; then
  program=$absent
  want=1
fi
status=0
env -i PATH=/usr/bin:/bin LD_PRELOAD="$recorder" NOLVET_SYSLOG_RECORD="$folder/log" \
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
