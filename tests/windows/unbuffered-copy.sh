#!/usr/bin/env bash
# unbuffered-copy.sh BUILD: BUILD/unbuffered/, the library's exit child beside a copy of telquar8.dll whose
# console cannot have its buffer: the copy's msvcrt.dll import is renamed to SMALLB.dll (SmallBlocks.c),
# whose malloc refuses blocks of 64 KiB and more and which passes every other import on to msvcrt.dll.
set -euo pipefail
build_dir=$1
source_dir=$(dirname "$0")
folder="$build_dir/unbuffered"
mkdir -p "$folder"
"$source_dir/renamed-import.sh" "$build_dir/telquar8.dll" "$folder/telquar8.dll" msvcrt.dll SMALLB.dll
# The stand-in's exports: the library's imports from msvcrt.dll, each passed on, malloc its own.
{
  echo "LIBRARY SMALLB.dll"
  echo "EXPORTS"
  x86_64-w64-mingw32-objdump -p "$build_dir/telquar8.dll" |
    awk '/DLL Name:/ { inside = $3 == "msvcrt.dll"; next } inside && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' |
    while read -r name; do
      if [ "$name" = malloc ]; then echo "malloc = SmallMalloc"; else echo "$name = msvcrt.$name"; fi
    done
} >"$folder/SMALLB.def"
x86_64-w64-mingw32-gcc -shared -O2 -Wall -Wextra -Werror -s -o "$folder/SMALLB.dll" \
  "$source_dir/SmallBlocks.c" "$folder/SMALLB.def"
cp "$build_dir/telquar8_exit_child.exe" "$folder/"
