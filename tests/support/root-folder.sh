#!/bin/sh
# root-folder.sh FOLDER PROGRAM [NAME...]: runs a copy of PROGRAM at the top of a root folder of its own.
# Run inside a mount namespace of its own (tests/support/private-dev.sh), it makes the empty FOLDER a fresh
# file system that holds the system's own folders (bound, not copied), the copy of PROGRAM under its own
# name and an empty folder of each NAME, and runs the copy there as the root. What it makes goes with the
# namespace: FOLDER stays empty. With NOLVET_ROOT_PROGRAM_FOLDER set, the copy goes in that folder of the root
# instead; with NOLVET_ROOT_WITHOUT_PROC set, the root has no /proc; with NOLVET_ROOT_SEARCHED=FILE, the
# root's folder /search holds a copy of FILE under its own name.
set -eu
root=$1 program=$2
shift 2
mount -t tmpfs -o mode=755 nolvet-root "$root"
proc=/proc
[ -z "${NOLVET_ROOT_WITHOUT_PROC-}" ] || proc=
for entry in /bin /etc /lib /lib32 /lib64 /libx32 /sbin /usr $proc; do
  if [ -L "$entry" ]; then
    cp -P "$entry" "$root$entry"
  elif [ -d "$entry" ]; then
    mkdir "$root$entry"
    mount --rbind "$entry" "$root$entry"
  fi
done
name=${NOLVET_ROOT_PROGRAM_FOLDER:+$NOLVET_ROOT_PROGRAM_FOLDER/}$(basename "$program")
mkdir -p "$(dirname "$root/$name")"
cp "$program" "$root/$name"
for made in "$@"; do mkdir "$root/$made"; done
if [ -n "${NOLVET_ROOT_SEARCHED-}" ]; then
  mkdir "$root/search"
  cp "$NOLVET_ROOT_SEARCHED" "$root/search/"
fi
exec chroot "$root" "/$name"
