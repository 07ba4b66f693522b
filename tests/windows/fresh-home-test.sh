#!/usr/bin/env bash
# fresh-home-test.sh WINE WINESERVER WINDOWS_BUILD PREFIX: Wine as the tests run it (their environment),
# under an empty home folder and with no XDG folders: a new prefix in PREFIX, the installer and the
# uninstaller run silently, and the home folder is still empty. Wine's menu builder, which the installer's
# shortcuts start, would write menus, icons and file types there.
set -euo pipefail
wine=$1 wineserver=$2 windows_build=$3
export WINEPREFIX=$4 WINEDEBUG=-all
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
HOME=$(mktemp -d /tmp/nolvet-home-XXXXXX)
export HOME
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
trap '"$wineserver" --kill </dev/null >/dev/null 2>&1 || true; rm -rf "$HOME" "$WINEPREFIX"' EXIT
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init </dev/null >/dev/null 2>&1
"$wine" winecfg -v win10 </dev/null >/dev/null 2>&1  # a new prefix says Windows 7, which the installer refuses
"$wine" "$windows_build/nolvet-1.0.0.0-win64.exe" /S </dev/null >/dev/null 2>&1 || fail "the installer"
[ -f "$WINEPREFIX/drive_c/Program Files/nolvet/cgi-bin/nolvet.exe" ] || fail "the installer installed nothing"
"$wine" 'C:\Program Files\nolvet\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || fail "the uninstaller"
# The uninstaller goes on from a copy of itself: the prefix's server ends when it is done.
timeout 120 "$wineserver" --wait || fail "Wine did not finish within 120 s"
left=$(find "$HOME" -mindepth 1)
[ -z "$left" ] || fail "Wine wrote into the home folder: $left"
echo "Wine left the home folder empty"
