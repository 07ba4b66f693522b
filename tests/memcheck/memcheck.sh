#!/bin/sh
# memcheck.sh PROGRAM RECORDER clean|alone: runs the real program under valgrind memcheck, with its library
# beside it ("clean") or copied alone into an empty folder ("alone"), the system log recorded by RECORDER.
# Passes when memcheck finds no error and nothing definitely lost, and the program exits as it should:
# 0 after a whole page, 1 at the presence gate.
set -eu
program=$1 recorder=$2 mode=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
want=0
if [ "$mode" = alone ]; then
  # A library installed in the system folders (by the package, say) is found by any copy of the program.
  if /sbin/ldconfig -p 2>/dev/null | grep -q libtelquar8.so; then
    echo "memcheck: skipped, libtelquar8.so is installed in the system folders"
    exit 77
  fi
  cp "$program" "$folder/nolvet"
  program=$folder/nolvet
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
