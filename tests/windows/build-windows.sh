#!/usr/bin/env bash
# build-windows.sh SOURCE BUILD [CMAKE ARGS...]: the Windows build of the tree that the tests run under
# Wine with its installer, beside it a library without PHPDateNow in BUILD/without-date/, and the tests'
# own Windows programs.
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2
# --fresh: the toolchain file's flags reach only a new cache; a folder made by an older tree is configured anew.
cmake --fresh -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"
(cd "$build_dir" && cpack -G NSIS >/dev/null)
mkdir -p "$build_dir/without-date"
cp "$build_dir/nolvet.exe" "$build_dir/without-date/"
x86_64-w64-mingw32-gcc -shared -O2 -static -o "$build_dir/without-date/telquar8.dll" \
  "$source_dir/tests/windows/LibraryWithoutDate.c" -loleaut32
# The tests' own Windows programs: Event Viewer's rendering and registry, and a CGI host.
for helper in EventViewer:event-viewer CgiHost:cgi-host; do
  x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -s -o "$build_dir/${helper#*:}.exe" \
    "$source_dir/tests/windows/${helper%%:*}.c"
done
