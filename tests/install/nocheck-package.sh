#!/usr/bin/env bash
# nocheck-package.sh OUT: the Debian package built with DEB_BUILD_OPTIONS=nocheck into OUT, as
# scripts/build-package.sh builds it; fails when the build compiled or ran a test all the same (the
# nocheck profile leaves googletest out, so a build that compiles the tests fails where it is missing).
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
DEB_BUILD_OPTIONS=nocheck "$tree/scripts/build-package.sh" "$1"
if grep -E "Label Time Summary|tests passed|Building CXX object tests/" "$1"/nolvet_*.build; then
  echo "nocheck-package.sh: the nocheck build compiled or ran tests" >&2
  exit 1
fi
