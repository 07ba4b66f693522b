# checks.sh: what the install tests share: a failure that says what went wrong, the page with its random
# colours and its date masked (tests/support/masked-page.sh), and the check that an installed program
# serves the page of the build.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/masked-page.sh"

# serves_the_page PROGRAM REFERENCE: PROGRAM, run with no environment at all, writes the page that the
# program of the build tree writes, up to colours and date, and exits 0.
serves_the_page() {
  local program=$1 reference=$2 page
  page=$(env -i "$program" | masked_page; exit "${PIPESTATUS[0]}") || fail "$program exited with $?"
  [ "$page" = "$("$reference" | masked_page)" ] || fail "$program does not write the page of the build"
  grep -q '^Content-Type: text/html$' <<<"$page" || fail "$program wrote no CGI header"
}

# private_dpkg STATE ARGS...: dpkg with an empty database of its own in STATE/admin and the package's files
# under STATE/root, so that the machine's own packages are never touched.
private_dpkg() {
  local state=$1
  shift
  mkdir -p "$state/admin/info" "$state/admin/updates" "$state/root"
  touch -a "$state/admin/status" "$state/admin/available"
  dpkg --admindir="$state/admin" --instdir="$state/root" --force-not-root --force-depends \
    --force-script-chrootless "$@" >"$state/dpkg.log" 2>&1 || { cat "$state/dpkg.log" >&2; fail "dpkg $*"; }
}
