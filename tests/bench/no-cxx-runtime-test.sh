#!/usr/bin/env bash
# no-cxx-runtime-test.sh PROGRAM...: each program links nothing of the C++ runtime, which every request would
# load, relocate and bind: no exception runtime or unwinder among its symbols, and libc alone as the shared
# library it needs. A std::string or a throw in the program's code brings them back.
set -euo pipefail
status=0
for program in "$@"; do
  # __cxa_finalize is the C library's, which the start files call.
  runtime=$(nm -C "$program" | grep -E ' (__cxa_|__gxx_personality|_Unwind_|std::terminate|operator new|__gnu_cxx::)' |
    grep -v ' __cxa_finalize' || true)
  if [ -n "$runtime" ]; then
    echo "$program carries the C++ runtime:"
    echo "$runtime"
    status=1
  fi
  needed=$(readelf -dW "$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | tr '\n' ' ')
  if [ "$needed" != "libc.so.6 " ]; then
    echo "$program needs $needed, not libc.so.6 alone"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no C++ runtime in: $*"
exit "$status"
