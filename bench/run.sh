#!/usr/bin/env bash
# run.sh BUILD_FOLDER: measures nolvet against the reference programs of the benchmark, side by side in one
# run, and prints one table whose last columns compare nolvet with the limit. It only measures and asserts
# nothing.
#
#   floor          writes the page's bytes in one write() (bench/floor.c)
#   floor+binding  the floor, plus dlopen of libtelquar8.so and one call of LibVersion
#   limit          nolvet's run as plain C: the same lookups, library calls and bytes (bench/limit.c)
#   nolvet         the program, with the library beside it
#
# Every program runs with the same environment, bench/cgi.env, the variables a web server passes to a CGI
# program: glibc's start-up reads the whole environment, so a developer's shell would cost each program
# more. BENCH_RUNS (default 1000) rounds of wall time, BENCH_SECONDS (default 3) of wrk per program and
# sample, BENCH_SAMPLES (default 3) samples of requests per second.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${BENCH_RUNS:-1000}
seconds=${BENCH_SECONDS:-3}
samples=${BENCH_SAMPLES:-3}
names=(floor floor+binding limit nolvet)
programs=("$build/bench-floor" "$build/bench-floor-binding" "$build/bench-limit" "$build/nolvet")
limit=2 nolvet=3
mapfile -t cgi < <(grep -v '^#' "$here/cgi.env" | grep '=')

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

# Instructions: callgrind counts the same every run, so one run is enough. valgrind.bin is the tool itself:
# Debian's valgrind is a script that also changes the library search.
for i in "${!programs[@]}"; do
  env -i "${cgi[@]}" valgrind.bin --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.$i" \
    "${programs[$i]}" >/dev/null
  figure[instructions,$i]=$(awk '/Collected :/ {print $NF}' "$work/callgrind.$i")
done

# System calls, and the write() calls on standard output, of one run.
for i in "${!programs[@]}"; do
  env -i "${cgi[@]}" strace -o "$work/strace.$i" "${programs[$i]}" >/dev/null
  figure[syscalls,$i]=$(grep -cv -e '^+++' -e '^---' "$work/strace.$i")
  figure[writes,$i]=$(grep -c '^write(1,' "$work/strace.$i" || true)
done

# Peak resident memory in KiB, the median of 21 runs, with address randomisation off: the layout moves
# the figure by a hundred KiB from run to run otherwise.
for i in "${!programs[@]}"; do
  for _ in $(seq 21); do
    env -i "${cgi[@]}" setarch -R /usr/bin/time -f %M -o "$work/rss" "${programs[$i]}" >/dev/null
    cat "$work/rss"
  done | sort -n | sed -n 11p >"$work/rss.median"
  figure[rss,$i]=$(cat "$work/rss.median")
done

# Wall time by interleaved rounds (bench/rounds.c): the median per program, and the median of nolvet's
# per-round ratio to the limit with its quartiles.
"$build/bench-rounds" "$runs" "$here/cgi.env" "$limit" "${programs[@]}" >"$work/rounds"
for i in "${!programs[@]}"; do
  read -r _ median ratio low high < <(sed -n "$((i + 1))p" "$work/rounds")
  figure[wall,$i]=$median
  figure[wallratio,$i]=$ratio
  figure[wallspread,$i]=$(awk -v a="$low" -v b="$high" 'BEGIN {printf "%.2f-%.2f", a, b}')
done

# Requests per second through lighttpd's CGI, with wrk at 8 connections, in several samples that take the
# programs in turn. The server listens on loopback alone, on the first free port it finds, and is stopped on
# the way out.
mkdir -p "$work/cgi"
urls=(floor floor-binding limit nolvet)
for i in "${!programs[@]}"; do ln -s "${programs[$i]}" "$work/cgi/${urls[$i]}"; done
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
for i in "${!programs[@]}"; do figure[rps,$i]=n/a; figure[rpsspread,$i]=""; done
if [ -n "$server" ]; then
  for i in "${!programs[@]}"; do wrk -t 4 -c 8 -d 1s "http://127.0.0.1:$port/${urls[$i]}" >/dev/null; done
  for sample in $(seq "$samples"); do
    for i in "${!programs[@]}"; do
      wrk -t 4 -c 8 -d "${seconds}s" "http://127.0.0.1:$port/${urls[$i]}" >"$work/wrk"
      awk '/^Requests\/sec:/ {printf "%.0f\n", $2}' "$work/wrk" >>"$work/rps.$i"
      if grep -q 'Non-2xx' "$work/wrk"; then echo errors >>"$work/rps.$i"; fi
    done
  done
  for i in "${!programs[@]}"; do
    if grep -q errors "$work/rps.$i"; then figure[rps,$i]=errors; continue; fi
    sort -n "$work/rps.$i" >"$work/rps.sorted"
    figure[rps,$i]=$(sed -n "$(((samples + 1) / 2))p" "$work/rps.sorted")
    figure[rpsspread,$i]="$(head -1 "$work/rps.sorted")-$(tail -1 "$work/rps.sorted")"
  done
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a + 0 == a && b + 0 > 0) printf "%.3f", a / b; else print "n/a"}'; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+d", a - b}'; }

format='%-28s %12s %14s %12s %12s %14s   %s\n'
row() {  # label key compared target: one line of the table
  printf "$format" "$1" "${figure[$2,0]}" "${figure[$2,1]}" "${figure[$2,$limit]}" "${figure[$2,$nolvet]}" "$3" "$4"
}

echo
echo "nolvet against the limit: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
printf "$format" "" "${names[@]}" "nolvet/limit" "target"
row "instructions per run" instructions "$(ratio "${figure[instructions,$nolvet]}" "${figure[instructions,$limit]}")" \
  "at most 1.15"
row "wall time per run (us)" wall "$(awk -v r="${figure[wallratio,$nolvet]}" 'BEGIN {printf "%.3f", r}')" \
  "at most 1.02 (paired)"
row "  paired ratio, quartiles" wallspread "" ""
row "requests per second" rps "$(ratio "${figure[rps,$nolvet]}" "${figure[rps,$limit]}")" "(median of $samples)"
row "  lowest-highest" rpsspread "" ""
row "peak resident memory (KiB)" rss "$(ratio "${figure[rss,$nolvet]}" "${figure[rss,$limit]}")" "at most 1.05"
row "system calls" syscalls "$(difference "${figure[syscalls,$nolvet]}" "${figure[syscalls,$limit]}")" \
  "at most +2"
row "write calls on stdout" writes "" "1 for nolvet"
echo "(wall time: medians of $runs interleaved rounds, and the per-round ratio of each program to the limit;"
echo " requests: wrk -t 4 -c 8 for ${seconds}s through lighttpd's CGI; every other figure in bench/cgi.env's environment)"
