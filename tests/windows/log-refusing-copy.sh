#!/usr/bin/env bash
# log-refusing-copy.sh BUILD: nolvet.exe whose event log refuses its entries, with a failed start to log:
# BUILD/log-refuses/ beside the stand-in library of a version too old, BUILD/log-refuses-alone/ without a
# library. The copy's ADVAPI32 import is renamed to REFUSING.dll (RefusingEventLog.c), which refuses the
# source or each entry and passes every other import on.
set -euo pipefail
build_dir=$1
source_dir=$(dirname "$0")
for folder in "$build_dir/log-refuses" "$build_dir/log-refuses-alone"; do
  mkdir -p "$folder"
  "$source_dir/renamed-import.sh" "$build_dir/nolvet.exe" "$folder/nolvet.exe" ADVAPI32.dll REFUSING.dll
  if [ ! "$folder/REFUSING.dll" -nt "$source_dir/RefusingEventLog.c" ] ||
    [ ! "$folder/REFUSING.dll" -nt "$source_dir/RefusingEventLog.def" ]; then
    x86_64-w64-mingw32-gcc -shared -O2 -Wall -Wextra -Werror -s -o "$folder/REFUSING.dll" \
      "$source_dir/RefusingEventLog.c" "$source_dir/RefusingEventLog.def" -ladvapi32
  fi
done
cp "$build_dir/old/telquar8.dll" "$build_dir/log-refuses/"
