#!/usr/bin/env bash
# autopkgtest-test.sh SOURCE PACKAGES: Debian's own runner, autopkgtest, runs the tests of debian/tests
# against the package that scripts/build-package.sh left in PACKAGES. Its null runner, the one that needs
# no virtual machine or container image, installs the package on this machine; it is purged afterwards.
# Skipped (status 77) without root, and when the machine has a nolvet of its own, which this would replace.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
source_dir=$1 packages=$2
deb="$packages/nolvet_1.0.0.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: autopkgtest's null runner installs the package on this machine, which takes root"
  exit 77
fi
# One run at a time on this machine, from whichever build folder.
exec 9>/tmp/nolvet-autopkgtest.lock
flock 9
status=$(dpkg-query -W -f='${db:Status-Status}' nolvet 2>/dev/null || true)
if [ -n "$status" ] && [ "$status" != not-installed ]; then
  echo "SKIP: this machine has a nolvet package ($status), which the null runner would replace;" \
    "apt-get purge nolvet lets this test run"
  exit 77
fi

work=$(mktemp -d /tmp/nolvet-autopkgtest-XXXXXX)
# apt-get waits for dpkg's lock when another install holds it rather than fail.
printf 'DPkg::Lock::Timeout "600";\n' >"$work/apt.conf"
export APT_CONFIG=$work/apt.conf
trap 'apt-get purge -y -q nolvet >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2; rm -rf "$work"' EXIT
# What autopkgtest reads of the source, and all that the tests use: debian/ and the tests' shared helpers.
mkdir "$work/nolvet"
cp -a "$source_dir/debian" "$work/nolvet/"
mkdir -p "$work/nolvet/tests"
cp -a "$source_dir/tests/support" "$work/nolvet/tests/"
# Status 0 only when every test ran and passed: a skipped test (status 2) fails here too.
autopkgtest --output-dir "$work/out" "$deb" "$work/nolvet/" -- null >"$work/autopkgtest.log" 2>&1 || {
  status=$?
  cat "$work/autopkgtest.log"
  fail "autopkgtest exited with $status"
}
cat "$work/out/summary"
