#!/usr/bin/env bash
# renamed-import.sh FROM TO DLL STAND_IN: TO, a copy of the Windows binary FROM whose import of DLL is taken
# from STAND_IN instead, a name of the same length so that nothing else in the file moves. FROM must name
# DLL once, in its imports.
set -euo pipefail
python3 - "$@" <<'PY'
import sys
source, copy, dll, stand_in = sys.argv[1:]
assert len(dll) == len(stand_in), f"{stand_in} is not as long as {dll}"
binary = open(source, "rb").read()
assert binary.count(dll.encode()) == 1, f"{source} names {dll} once, in its imports"
open(copy, "wb").write(binary.replace(dll.encode(), stand_in.encode()))
PY
