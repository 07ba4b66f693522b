#!/usr/bin/env bash
# setup.sh GROUP...: installs the Debian packages that the named groups need and that are missing.
# As root it runs apt-get; otherwise it prints the exact command to run and stops with status 1.
set -euo pipefail

packages_for() {
  case "$1" in
    build) echo "cmake make g++ libc6-dev" ;;
    fast) echo "libgtest-dev libgmock-dev tzdata util-linux mount" ;;
    test) echo "googletest file valgrind autopkgtest diffoscope" ;;
    bench) echo "valgrind wrk lighttpd strace time util-linux git" ;;
    serve) echo "lighttpd" ;;
    web) echo "python3 curl lighttpd apache2 nginx fcgiwrap chromium fonts-dejavu-core" ;;
    package) echo "build-essential dpkg-dev debhelper fakeroot lintian devscripts binutils strace file libgtest-dev libgmock-dev" ;;
    windows) echo "g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 icoutils nsis wixl msitools osslsigncode openssl xvfb" ;;
    icons) echo "librsvg2-bin icoutils" ;;
    check) echo "clang-format clang-tidy cppcheck" ;;
    mutate) echo "python3 ninja-build" ;;
    *) echo "setup.sh: unknown group '$1'" >&2; exit 2 ;;
  esac
}

wanted=()
for group in "${@:-build}"; do
  for package in $(packages_for "$group"); do wanted+=("$package"); done
done

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get install -y --no-install-recommends ${missing[*]}"
# Another install on the machine holds dpkg's lock for a while; wait for it rather than fail.
lock="-o DPkg::Lock::Timeout=600"
if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing: ${missing[*]}"
  echo "Install them with:"
  echo "  sudo apt-get update && sudo $command"
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The web servers' packages would start system services on port 80; the project only runs its own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -q
${command/apt-get/apt-get $lock}
