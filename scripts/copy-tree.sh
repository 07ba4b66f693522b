#!/usr/bin/env bash
# copy-tree.sh SOURCE DEST: copies the source tree SOURCE into the new folder DEST: the tracked files and the
# new ones not ignored, as they are now; a tree without git, all but its build folders and .git.
set -euo pipefail
source=$1 dest=$2
mkdir "$dest"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
    tar -c --null -T - -f -) |
    tar -x -C "$dest"
else
  tar -c -C "$source" --exclude='./build*' --exclude=./.git . | tar -x -C "$dest"
fi
