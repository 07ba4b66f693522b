#!/usr/bin/env bash
# run.sh BUILD_FOLDER: measures nolvet against the reference programs of the benchmark, side by side in one
# run, and prints one table, a row a program, that compares nolvet and the limit on the library of this tree
# and on the reference library (BUILD_FOLDER/bench-reference/, made by bench/reference.sh). It only measures
# and asserts nothing.
#
#   floor          writes the page's bytes in one write() (bench/floor.c)
#   floor+binding  the floor, plus dlopen of libtelquar8.so and one call of LibVersion
#   limit          nolvet's run as plain C: the same lookups, library calls and bytes (bench/limit.c)
#   nolvet         the program, with the library beside it
#   nolvet, no library          the failure to find the library: nolvet in a folder without it
#   nolvet, output not writable a failing step: standard output open for reading only
#
# Every program runs from a copy in a scratch folder, the programs of each library in a folder of its own
# (new/ and old/, paths of one length: instructions move with the length of a program's path), with the
# same environment, bench/cgi.env, the variables a web server passes to a CGI program: glibc's start-up
# reads the whole environment, so a developer's shell would cost each program more. BENCH_RUNS (default
# 1000) rounds of wall time, BENCH_SECONDS (default 3) of wrk per program and sample, BENCH_SAMPLES
# (default 3) samples of requests per second.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${BENCH_RUNS:-1000}
seconds=${BENCH_SECONDS:-3}
samples=${BENCH_SAMPLES:-3}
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

reference=$build/bench-reference/libtelquar8.so
mkdir -p "$work/new" "$work/old" "$work/bare"
cp "$build/bench-floor" "$build/bench-floor-binding" "$build/bench-limit" "$build/nolvet" "$build/libtelquar8.so" \
  "$work/new/"
cp "$build/nolvet" "$work/bare/"
if [ -f "$reference" ]; then
  cp "$build/bench-floor-binding" "$build/bench-limit" "$build/nolvet" "$reference" "$work/old/"
  old=yes
else
  echo "no reference library in $build/bench-reference (bench/reference.sh): this tree's library alone" >&2
  old=no
fi

# The rows: a name, the program, the row of the limit it is compared with, and how it runs ("page" for a
# run that writes the page, "fails" for an error path, which the wall-time rounds and wrk leave out).
names=() programs=() limits=() kinds=()
add() { names+=("$1"); programs+=("$2"); limits+=("$3"); kinds+=("$4"); }
if [ $old = yes ]; then
  newLimit=4
  add "floor" "$work/new/bench-floor" $newLimit page
  add "floor+binding, old library" "$work/old/bench-floor-binding" 3 page
  add "floor+binding, new library" "$work/new/bench-floor-binding" $newLimit page
  add "limit, old library" "$work/old/bench-limit" 3 page
  oldLimitRow=$((${#names[@]} - 1))
  add "limit, new library" "$work/new/bench-limit" $newLimit page
  add "nolvet, old library" "$work/old/nolvet" 3 page
  add "nolvet, new library" "$work/new/nolvet" $newLimit page
  newNolvetRow=$((${#names[@]} - 1))
else
  newLimit=2
  add "floor" "$work/new/bench-floor" $newLimit page
  add "floor+binding" "$work/new/bench-floor-binding" $newLimit page
  add "limit" "$work/new/bench-limit" $newLimit page
  add "nolvet" "$work/new/nolvet" $newLimit page
fi
add "nolvet, no library" "$work/bare/nolvet" $newLimit fails
add "nolvet, output not writable" "$work/new/nolvet" $newLimit unwritable

# Runs row i's program once under the command given, with its standard output as its kind asks.
launch() {
  local i=$1
  shift
  case ${kinds[$i]} in
    unwritable) env -i "${cgi[@]}" "$@" "${programs[$i]}" 1</dev/null 2>/dev/null || true ;;
    fails) env -i "${cgi[@]}" "$@" "${programs[$i]}" >/dev/null 2>/dev/null || true ;;
    *) env -i "${cgi[@]}" "$@" "${programs[$i]}" >/dev/null ;;
  esac
}

declare -A figure

# Instructions: callgrind counts the same every run, so one run is enough. valgrind.bin is the tool itself:
# Debian's valgrind is a script that also changes the library search.
for i in "${!programs[@]}"; do
  launch "$i" valgrind.bin --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.$i"
  figure[instructions,$i]=$(awk '/Collected :/ {print $NF}' "$work/callgrind.$i")
done

# System calls, and the write() calls on standard output, of one run.
for i in "${!programs[@]}"; do
  launch "$i" strace -o "$work/strace.$i"
  figure[syscalls,$i]=$(grep -cv -e '^+++' -e '^---' "$work/strace.$i")
  figure[writes,$i]=$(grep -c '^write(1,' "$work/strace.$i" || true)
done

# Peak resident memory in KiB and minor page faults, each the median of 21 runs, with address randomisation
# off: the layout moves the memory by a hundred KiB from run to run otherwise.
for i in "${!programs[@]}"; do
  for _ in $(seq 21); do
    launch "$i" setarch -R /usr/bin/time -f "%M %R" -o "$work/usage"
    tail -1 "$work/usage"
  done >"$work/usage.$i"
  figure[rss,$i]=$(cut -d' ' -f1 "$work/usage.$i" | sort -n | sed -n 11p)
  figure[faults,$i]=$(cut -d' ' -f2 "$work/usage.$i" | sort -n | sed -n 11p)
done

# Wall time by interleaved rounds (bench/rounds.c) of the programs that write the page: the median per
# program, and the median of its per-round ratio to the limit on the same library, with its quartiles.
timed=() references=()
for i in "${!programs[@]}"; do
  figure[wall,$i]=n/a figure[wallratio,$i]=n/a figure[wallspread,$i]=""
  [ "${kinds[$i]}" = page ] && timed+=("$i")
done
for i in "${timed[@]}"; do
  for position in "${!timed[@]}"; do [ "${timed[$position]}" = "${limits[$i]}" ] && references+=("$position"); done
done
timedPrograms=()
for i in "${timed[@]}"; do timedPrograms+=("${programs[$i]}"); done
"$build/bench-rounds" "$runs" "$here/cgi.env" "$(IFS=,; echo "${references[*]}")" "${timedPrograms[@]}" \
  >"$work/rounds"
for position in "${!timed[@]}"; do
  i=${timed[$position]}
  read -r _ median ratio low high < <(sed -n "$((position + 1))p" "$work/rounds")
  figure[wall,$i]=$median
  figure[wallratio,$i]=$(awk -v r="$ratio" 'BEGIN {printf "%.3f", r}')
  figure[wallspread,$i]=$(awk -v a="$low" -v b="$high" 'BEGIN {printf "%.2f-%.2f", a, b}')
done

# Requests per second through lighttpd's CGI, with wrk at 8 connections, in several samples that take the
# programs that write the page in turn. The server listens on loopback alone, on the first free port it
# finds, and is stopped on the way out.
mkdir -p "$work/cgi"
for i in "${timed[@]}"; do ln -s "${programs[$i]}" "$work/cgi/program$i"; done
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
for i in "${!programs[@]}"; do figure[rps,$i]=n/a; done
if [ -n "$server" ]; then
  for i in "${timed[@]}"; do wrk -t 4 -c 8 -d 1s "http://127.0.0.1:$port/program$i" >/dev/null; done
  for sample in $(seq "$samples"); do
    for i in "${timed[@]}"; do
      wrk -t 4 -c 8 -d "${seconds}s" "http://127.0.0.1:$port/program$i" >"$work/wrk"
      awk '/^Requests\/sec:/ {printf "%.0f\n", $2}' "$work/wrk" >>"$work/rps.$i"
      if grep -q 'Non-2xx' "$work/wrk"; then echo errors >>"$work/rps.$i"; fi
    done
  done
  for i in "${timed[@]}"; do
    if grep -q errors "$work/rps.$i"; then figure[rps,$i]=errors; continue; fi
    figure[rps,$i]=$(sort -n "$work/rps.$i" | sed -n "$(((samples + 1) / 2))p")
  done
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a + 0 == a && b + 0 > 0) printf "%.3f", a / b; else print "n/a"}'; }

format='%-30s %12s %8s %9s %7s %7s %9s %7s %12s %8s %7s\n'
echo
echo "nolvet against the limit: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
printf "$format" "per run" instructions "/limit" "syscalls" "writes" "faults" "peak KiB" "/limit" "wall (us)" "/limit" \
  "req/s"
for i in "${!programs[@]}"; do
  l=${limits[$i]}
  printf "$format" "${names[$i]}" "${figure[instructions,$i]}" \
    "$(ratio "${figure[instructions,$i]}" "${figure[instructions,$l]}")" "${figure[syscalls,$i]}" \
    "${figure[writes,$i]}" "${figure[faults,$i]}" "${figure[rss,$i]}" "$(ratio "${figure[rss,$i]}" "${figure[rss,$l]}")" \
    "${figure[wall,$i]}" "${figure[wallratio,$i]}" "${figure[rps,$i]}"
  if [ "${kinds[$i]}" = page ] && [[ ${names[$i]} == nolvet* ]]; then
    printf "$format" "  paired wall ratio, quartiles" "" "" "" "" "" "" "" "" "${figure[wallspread,$i]}" ""
  fi
done
if [ $old = yes ]; then
  echo "nolvet on the new library against the limit on the old one: $(ratio \
"${figure[instructions,$newNolvetRow]}" "${figure[instructions,$oldLimitRow]}") of its instructions (target" \
    "at most 0.95); against the limit on the new one $(ratio "${figure[instructions,$newNolvetRow]}" \
"${figure[instructions,$newLimit]}") (target at most 1.03)"
fi
echo "(/limit: to the limit on the same library; the error paths to the limit on the new library. Targets:"
echo " nolvet at most 0.95 of the limit's instructions on the old library and 1.03 on the new one, at most 59"
echo " system calls, one write on standard output. Wall time: medians of $runs interleaved rounds and the"
echo " per-round ratio to the limit; requests: wrk -t 4 -c 8 for ${seconds}s through lighttpd's CGI, median of"
echo " $samples; faults: minor page faults, median of 21 runs; every figure in bench/cgi.env's environment)"
