#!/usr/bin/env bash
# build-windows.sh SOURCE BUILD [CMAKE ARGS...]: the Windows build of the tree that the tests run under
# Wine, and beside it a library without PHPDateNow in BUILD/without-date/.
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build_dir/without-date"
cp "$build_dir/nolvet.exe" "$build_dir/without-date/"
x86_64-w64-mingw32-gcc -shared -O2 -static -o "$build_dir/without-date/telquar8.dll" \
  "$source_dir/tests/windows/LibraryWithoutDate.c" -loleaut32
