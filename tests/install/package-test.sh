#!/usr/bin/env bash
# package-test.sh BUILD PACKAGES: the packages that scripts/build-package.sh left in PACKAGES: their fields,
# lintian at --pedantic, hardening-check on both binaries, the library in its private folder, a run that
# looks up nothing in vain, and dpkg installing it into a private root and purging it without a trace.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1 packages=$2
work=$(mktemp -d /tmp/nolvet-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb="$packages/nolvet_1.0.0.0_$arch.deb" dbgsym="$packages/nolvet-dbgsym_1.0.0.0_$arch.deb"
[ -f "$deb" ] || fail "no package at $deb"
[ -f "$dbgsym" ] || fail "no debug symbols package at $dbgsym"

while IFS='=' read -r field value; do
  actual=$(dpkg-deb --field "$deb" "$field")
  [[ "$actual" =~ $value ]] || fail "the field $field is '$actual', not /$value/"
done <<'FIELDS'
Package=^nolvet$
Version=^1\.0\.0\.0$
Architecture=^[a-z0-9]+$
Section=^web$
Depends=^libc6 \(>= [0-9.]+\)$
Recommends=^apache2 \| httpd-cgi$
Suggests=^fcgiwrap$
Maintainer=^[^<]+ <[^@>]+@[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}>$
FIELDS
dpkg-deb --field "$deb" Maintainer | grep -qv 'localhost' || fail "the maintainer's address is on localhost"

# Every tag lintian shows at --pedantic counts (informational ones are not shown); none may be overridden.
lintian --pedantic --show-overrides "$deb" "$dbgsym" >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" >"$work/tags" || true
[ ! -s "$work/tags" ] || fail "lintian: $(cat "$work/tags")"
dpkg-deb --contents "$deb" | grep -q 'lintian/overrides' && fail "the package carries lintian overrides"

# Every file of the package, with its mode and owner: the layout of cmake/Install.cmake as debhelper ships
# it (the documents compressed, the licence in copyright alone); every folder root's and 755.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $NF}')
expected="-rwxr-xr-x root/root ./usr/lib/cgi-bin/nolvet
-rw-r--r-- root/root ./usr/lib/$multiarch/nolvet/libtelquar8.so
-rw-r--r-- root/root ./usr/share/doc/nolvet/README.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/nolvet/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/nolvet/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/nolvet/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/nolvet.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/nolvet.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/nolvet.png"
[ "$files" = "$expected" ] || fail "the package's files differ from the list: $(diff <(echo "$expected") <(echo "$files"))"
folders=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
[ -z "$folders" ] || fail "folders not root's with mode 755: $folders"

dpkg-deb --extract "$deb" "$work/root"
# The administrator's notes where dh_installdocs puts them; no template with marks that nothing fills in.
doc="$work/root/usr/share/doc/nolvet"
[ -f "$doc/README.Debian" ] || [ -f "$doc/README.Debian.gz" ] || fail "the package lacks README.Debian"
[ ! -e "$work/root/usr/share/nolvet" ] || fail "the package carries the web-server templates"
program="$work/root/usr/lib/cgi-bin/nolvet"
library="$work/root/usr/lib/$multiarch/nolvet/libtelquar8.so"
[ -f "$library" ] || fail "the library is not in the private folder /usr/lib/$multiarch/nolvet"
[ "$(find "$work/root" -name 'libtelquar8*' | wc -l)" = 1 ] || fail "the package holds more than one library"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE 'shlibs|triggers|postinst|postrm' &&
  fail "the package registers its private library with the loader"
readelf -d "$program" | grep -qE 'R(UN)?PATH' && fail "the program carries a RUNPATH"

# hardening-check: the control flow line can only say yes when the C library's start files carry the
# x86 IBT and SHSTK notes, which Debian 12's do not; the compile flags then show it instead. The program on
# amd64 carries an entry of its own in their place, and is asked for every line.
options=()
crt=$(gcc -print-file-name=Scrt1.o)
if [ "$arch" = amd64 ] && ! readelf -n "$crt" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "hardening-check: control flow line not asked of the library: $crt lacks the IBT and SHSTK notes"
  options+=(--nocfprotection)
fi
if [ "$arch" = amd64 ]; then
  hardening-check "$program" || fail "hardening-check on the program"
else
  hardening-check "${options[@]}" "$program" || fail "hardening-check on the program"
fi
# The library's fortifiable calls all have sizes that the compiler proves in bounds, so it calls no
# checking variant, which hardening-check takes for no fortify at all; the build log shows the flag.
hardening-check "${options[@]}" --nofortify "$library" || fail "hardening-check on the library"
build_log="$packages/nolvet_1.0.0.0_$arch.build"
# The build's record beside the package, naming it with its checksum; the build ran the fast tests.
buildinfo="$packages/nolvet_1.0.0.0_$arch.buildinfo"
[ -f "$buildinfo" ] || fail "no .buildinfo beside the package"
grep -qE "^ [0-9a-f]{64} [0-9]+ $(basename "$deb")$" "$buildinfo" || fail "the .buildinfo does not name $(basename "$deb")"
for tier in unit e2e library; do
  grep -qE "^$tier +=.*\([1-9][0-9]* tests?\)" "$build_log" || fail "the package's build ran no $tier test"
done
grep -qE '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$build_log" || fail "the package's build's tests did not all pass"
compiles=$(grep -E ' -c \S+/(telquar8|main|platform|page|support)/\S+\.cpp$' "$build_log") ||
  fail "the build log shows no compile"
unhardened=$(grep -vE -- '-D_FORTIFY_SOURCE=2' <<<"$compiles" || true)
[ -z "$unhardened" ] || fail "compiled without fortify: $unhardened"
wanted=(-fstack-protector-strong -Werror=format-security)
[ "$arch" = amd64 ] && wanted+=(-fstack-clash-protection -fcf-protection)
# The flags are dpkg-buildflags' alone: the build's own hardening, on top, would give each one twice.
for flag in "${wanted[@]}" -D_FORTIFY_SOURCE=2; do
  grep -vqF -- "$flag" <<<"$compiles" && fail "a compile lacks $flag"
  grep -qE -- " $flag .*$flag( |$)" <<<"$compiles" && fail "a compile has $flag twice"
done

# A run of the unpacked program looks for nothing in vain: libc from the loader's cache, the library at
# once in its private folder.
env -i strace -f -o "$work/strace" "$program" >/dev/null
failed=$(grep ENOENT "$work/strace" | grep -v '"/etc/ld.so.preload"' || true)
[ -z "$failed" ] || fail "the run looked up files in vain: $failed"
grep -qE "openat\(.*\"$work/root/usr/lib/cgi-bin/\.\./$multiarch/nolvet/libtelquar8\.so\".* = [0-9]+$" \
  "$work/strace" || fail "the run did not open the private library"
serves_the_page "$program" "$build/nolvet"

# A dpkg of its own: an empty database, the package's files under a private root.
private_dpkg "$work/private" --install "$deb"
[ "$(dpkg-query --admindir="$work/private/admin" -W -f='${db:Status-Status}' nolvet)" = installed ] ||
  fail "not installed"
serves_the_page "$work/private/root/usr/lib/cgi-bin/nolvet" "$build/nolvet"
private_dpkg "$work/private" --purge nolvet
left=$(find "$work/private/root" -mindepth 1)
[ -z "$left" ] || fail "the purge left: $left"
info=$(ls "$work/private/admin/info")
[ -z "$info" ] || [ "$info" = format ] || fail "the purge left dpkg records: $info"
echo "the package passes lintian and hardening-check, finds its private library, installs and purges cleanly"
