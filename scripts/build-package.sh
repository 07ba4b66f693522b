#!/usr/bin/env bash
# build-package.sh OUT: builds the Debian package (debian/) with dpkg-buildpackage from a copy of the
# source tree, so that neither the tree nor its parent folder receives the build's files, and leaves
# nolvet_<version>_<arch>.deb and its -dbgsym package in OUT, with the build's record and log beside them
# (nolvet_<version>_<arch>.buildinfo, nolvet_<version>_<arch>.build). The build runs the fast tests unless
# DEB_BUILD_OPTIONS holds nocheck.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
stage=$(mktemp -d "$out/.package-XXXXXX")
trap 'rm -rf "$stage"' EXIT

"$source/scripts/copy-tree.sh" "$source" "$stage/nolvet"
(cd "$stage/nolvet" && dpkg-buildpackage -us -uc -b) >"$stage/build.log" 2>&1 || {
  tail -n 50 "$stage/build.log" >&2
  echo "build-package.sh: dpkg-buildpackage failed" >&2
  exit 1
}
mv "$stage"/*.deb "$stage"/*.buildinfo "$out/"
name=$(basename "$(ls "$out"/nolvet_*.deb)" .deb)
mv "$stage/build.log" "$out/$name.build"
ls "$out"/*.deb
