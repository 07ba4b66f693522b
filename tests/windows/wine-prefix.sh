#!/usr/bin/env bash
# wine-prefix.sh start|stop WINE WINESERVER PREFIX: makes the tests' own Wine prefix once and keeps its
# server up while they run (start), then ends that server (stop). WINEDLLOVERRIDES comes from the tests'
# environment (CMakeLists.txt), as it does for every Wine process they start.
set -euo pipefail
action=$1 wine=$2 wineserver=$3
export WINEPREFIX=$4 WINEDEBUG=-all
case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    "$wineserver" --kill 2>/dev/null || true  # one left by an interrupted run of these tests
    "$wineserver" --persistent=600 </dev/null >/dev/null 2>&1  # a daemon: it must not hold the test's output
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    # A new prefix says Windows 7, which both installers refuse.
    "$wine" winecfg -v win10 </dev/null >/dev/null 2>&1
    ;;
  stop) "$wineserver" --kill </dev/null >/dev/null 2>&1 || true ;;
esac
