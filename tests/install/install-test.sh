#!/usr/bin/env bash
# install-test.sh BUILD: `cmake --install` into a fresh prefix lays nolvet out as Debian lays out CGI
# programs, the library in a folder of its own, and the installed program still finds it and serves its
# page after the whole install has been moved.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1
work=$(mktemp -d /tmp/nolvet-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
libdir=$(sed -n 's/^NOLVET_INSTALL_LIBRARYDIR:STRING=//p' "$build/CMakeCache.txt")
expected=(
  "lib/cgi-bin/nolvet"
  "$libdir/libtelquar8.so"
  "share/icons/hicolor/16x16/apps/nolvet.png"
  "share/icons/hicolor/32x32/apps/nolvet.png"
  "share/icons/hicolor/48x48/apps/nolvet.png"
  "share/doc/nolvet/README.md"
  "share/doc/nolvet/LICENSE"
)
for file in "${expected[@]}"; do
  [ -f "$work/first/$file" ] || fail "the install lacks $file"
done
# The program is executable and every other file is data; the library is installed as the system installs
# shared objects, which on Debian is without the execute bits.
for file in "${expected[@]}"; do
  case $file in lib/cgi-bin/nolvet) modes="755" ;; */libtelquar8.so) modes="644 755" ;; *) modes="644" ;; esac
  actual=$(stat -c %a "$work/first/$file")
  [[ " $modes " == *" $actual "* ]] || fail "the install's $file has mode $actual rather than $modes"
done
for size in 16 32 48; do
  file "$work/first/share/icons/hicolor/${size}x${size}/apps/nolvet.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon is not a PNG of that size"
done
# Every file installed is one named above: webserver/ holds templates for make serve and the tests, which
# an installed system configures from its servers' own files instead.
unexpected=$(cd "$work/first" && find . -type f | sed 's|^\./||' |
  grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$unexpected" ] || fail "the install holds files nobody asked for: $unexpected"

# The program finds its library by a path relative to its own folder, not through a RUNPATH.
readelf -d "$work/first/lib/cgi-bin/nolvet" | grep -qE 'R(UN)?PATH' && fail "the installed program carries a RUNPATH"

mv "$work/first" "$work/moved"
serves_the_page "$work/moved/lib/cgi-bin/nolvet" "$build/nolvet"
echo "the install is laid out as expected and serves its page after a move"
