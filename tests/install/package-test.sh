#!/usr/bin/env bash
# package-test.sh BUILD: `make package` builds nolvet_1.0.0.0_amd64.deb; its fields are right, the program
# it unpacks serves the page, and dpkg installs it into a private root and removes it without a trace.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1
work=$(mktemp -d /tmp/nolvet-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb="$work/out/nolvet_1.0.0.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"

while IFS='=' read -r field value; do
  actual=$(dpkg-deb --field "$deb" "$field")
  [[ "$actual" =~ $value ]] || fail "the field $field is '$actual', not /$value/"
done <<'FIELDS'
Package=^nolvet$
Version=^1\.0\.0\.0$
Architecture=^[a-z0-9]+$
Depends=^libc6 \(>= [0-9.]+\)$
Maintainer=.+
FIELDS

dpkg-deb --extract "$deb" "$work/root"
serves_the_page "$work/root/usr/lib/cgi-bin/nolvet" "$build/nolvet"
[ -f "$work/root/usr/share/icons/hicolor/48x48/apps/nolvet.png" ] || fail "the package lacks the icon"

# A dpkg of its own: an empty database, the package's files under a private root. Its scripts only call
# ldconfig, which here is a stand-in, so the machine's own cache is never touched.
admin="$work/admin" target="$work/target"
mkdir -p "$admin/info" "$admin/updates" "$target" "$work/bin"
touch "$admin/status" "$admin/available"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
private_dpkg() {
  PATH="$work/bin:$PATH" dpkg --admindir="$admin" --instdir="$target" --force-not-root --force-depends \
    --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
}
private_dpkg --install "$deb"
[ "$(dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' nolvet)" = installed ] || fail "not installed"
serves_the_page "$target/usr/lib/cgi-bin/nolvet" "$build/nolvet"
private_dpkg --purge nolvet
left=$(find "$target" -mindepth 1)
[ -z "$left" ] || fail "the purge left: $left"
[ -z "$(ls "$admin/info")" ] || [ "$(ls "$admin/info")" = format ] || fail "the purge left dpkg records"
echo "the package carries its fields, serves its page, installs and purges without a trace"
