#!/bin/sh
# private-dev.sh LOG COMMAND...: runs COMMAND in a mount namespace of its own whose /dev holds the usual
# device nodes and, as /dev/log, the socket LOG, or no /dev/log at all when LOG is "none". The machine's
# own log is out of reach either way: what the program logs reaches the test's socket or no socket.
# Exits 77, having run nothing, where no mount namespace can be had.
set -eu
if [ "${1-}" != --inside ]; then
  # As root a mount namespace alone; otherwise, or where root may not make one (in a container, say),
  # inside a user namespace of its own.
  for as_root in "" --map-root-user; do
    if unshare --mount --propagation private $as_root true 2>/dev/null; then
      exec unshare --mount --propagation private $as_root /bin/sh "$0" --inside "$@"
    fi
  done
  echo "private-dev.sh: no mount namespace to be had here" >&2
  exit 77
fi
shift
log=$1
shift
keep=$(mktemp -d /tmp/nolvet-dev-XXXXXX)
mount --rbind /dev "$keep"
mount -t tmpfs -o mode=755,size=64k nolvet-dev /dev
for node in null zero full random urandom tty; do
  [ -e "$keep/$node" ] || continue
  : >"/dev/$node"
  mount --bind "$keep/$node" "/dev/$node"
done
for folder in pts shm; do
  [ -d "$keep/$folder" ] || continue
  mkdir "/dev/$folder"
  mount --rbind "$keep/$folder" "/dev/$folder"
done
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
if [ "$log" != none ]; then
  : >/dev/log
  mount --bind "$log" /dev/log
fi
umount -l "$keep"
rmdir "$keep"
exec "$@"
