#!/usr/bin/env bash
# run.sh BUILD_FOLDER: measures nolvet against the two reference programs of the benchmark, side by side in
# one run, and prints one table. It only measures and asserts nothing.
#
#   floor          writes the page's bytes in one write() (bench/floor.c)
#   floor+binding  the floor, plus dlopen of libtelquar8.so and one call of LibVersion
#   nolvet         the program, with the library beside it
#
# BENCH_RUNS (default 1000) runs per program for the wall time, BENCH_SECONDS (default 5) of wrk per program.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${BENCH_RUNS:-1000}
seconds=${BENCH_SECONDS:-5}
names=(floor floor+binding nolvet)
programs=("$build/bench-floor" "$build/bench-floor-binding" "$build/nolvet")

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

declare -A figure

# Instructions: callgrind counts the same every run, so one run is enough.
for i in 0 1 2; do
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.$i" "${programs[$i]}" >/dev/null
  figure[instructions,$i]=$(awk '/Collected :/ {print $NF}' "$work/callgrind.$i")
done

# System calls, and the write() calls on standard output, of one run.
for i in 0 1 2; do
  strace -o "$work/strace.$i" "${programs[$i]}" >/dev/null
  figure[syscalls,$i]=$(grep -cv -e '^+++' -e '^---' "$work/strace.$i")
  figure[writes,$i]=$(grep -c '^write(1,' "$work/strace.$i" || true)
done

# Peak resident memory: the median of 21 runs, in KiB.
for i in 0 1 2; do
  for _ in $(seq 21); do
    /usr/bin/time -f %M -o "$work/rss" "${programs[$i]}" >/dev/null
    cat "$work/rss"
  done | sort -n | sed -n 11p >"$work/rss.median"
  figure[rss,$i]=$(cat "$work/rss.median")
done

# Wall time per run, the three programs one after the other in one hyperfine run, without a shell between.
hyperfine -N --style none --warmup 50 --runs "$runs" --export-json "$work/hyperfine.json" \
  "${programs[@]}" >/dev/null 2>"$work/hyperfine.log"
mapfile -t means < <(grep -o '"mean": *[0-9.e+-]*' "$work/hyperfine.json" | awk '{print $2}')
for i in 0 1 2; do figure[wall,$i]=$(awk -v s="${means[$i]}" 'BEGIN {printf "%.1f", s * 1e6}'); done

# Requests per second through lighttpd's CGI, with wrk at 8 connections. The server listens on loopback
# alone, on the first free port it finds, and is stopped on the way out.
mkdir -p "$work/cgi"
ln -s "${programs[0]}" "$work/cgi/floor"
ln -s "${programs[1]}" "$work/cgi/floor-binding"
ln -s "${programs[2]}" "$work/cgi/nolvet"
urls=(floor floor-binding nolvet)
for attempt in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  sed -e "s|@ROOT@|$work/cgi|" -e "s|@PORT@|$port|" -e "s|@WORK@|$work|" "$here/lighttpd.conf.in" >"$work/lighttpd.conf"
  lighttpd -D -f "$work/lighttpd.conf" 2>"$work/lighttpd.log" &
  server=$!
  ready=no
  for _ in $(seq 50); do
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=yes; break; fi
    sleep 0.1
  done
  [ $ready = yes ] && break
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
done
for i in 0 1 2; do
  figure[rps,$i]=n/a
  [ -n "$server" ] || continue
  url="http://127.0.0.1:$port/${urls[$i]}"
  wrk -t 4 -c 8 -d 1s "$url" >/dev/null
  wrk -t 4 -c 8 -d "${seconds}s" "$url" >"$work/wrk.$i"
  figure[rps,$i]=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' "$work/wrk.$i")
  if grep -q 'Non-2xx' "$work/wrk.$i"; then figure[rps,$i]="${figure[rps,$i]}(errors)"; fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a + 0 == a && b + 0 > 0) printf "%.2f", a / b; else print "n/a"}'; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+d", a - b}'; }

row() {  # label key target: one line of the table
  local n=${figure[$2,2]} b=${figure[$2,1]} compared
  if [ "$2" = syscalls ]; then compared=$(difference "$n" "$b"); else compared=$(ratio "$n" "$b"); fi
  printf '%-28s %12s %14s %12s %12s   %s\n' "$1" "${figure[$2,0]}" "$b" "$n" "$compared" "$3"
}

echo
echo "nolvet against the floor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
printf '%-28s %12s %14s %12s %12s   %s\n' "" "${names[@]}" "nolvet/f+b" "target"
row "instructions per run" instructions "at most 1.5"
row "wall time per run (us)" wall "at most 1.2"
row "requests per second" rps "at least 0.95"
row "peak resident memory (KiB)" rss "at most 1.2"
row "system calls" syscalls "within +10 (a difference)"
row "write calls on stdout" writes "1 for nolvet"
echo "(wall time: mean of $runs runs each; requests: wrk -t 4 -c 8 for ${seconds}s through lighttpd's CGI)"
