#!/usr/bin/env bash
# serve.sh BUILD PORT: serves BUILD/nolvet through lighttpd on 127.0.0.1:PORT in the foreground until
# Ctrl-C. The configuration, the logs, the pid file and a copy of the program live in BUILD/serve.
set -euo pipefail
build=$(cd "$1" && pwd)
port=$2
state=$build/serve
source=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$state"
mkdir -p "$state"
user=""
if [ "$(id -u)" -eq 0 ]; then
  # lighttpd should not run programs as root: it drops to www-data, which must reach its logs and the
  # program. When a folder above the build folder bars www-data, all of it goes to a folder in /tmp
  # instead, removed on the way out.
  user='server.username = "www-data"\nserver.groupname = "www-data"'
  chmod 755 "$state"
  if ! setpriv --reuid www-data --regid www-data --clear-groups test -x "$state"; then
    state=$(mktemp -d /tmp/nolvet-serve-XXXXXX)
    chmod 755 "$state"
    trap 'rm -rf "$state"' EXIT
  fi
  chown www-data:www-data "$state"
fi
mkdir -p "$state/cgi-bin" "$state/htdocs"
install -m 755 "$build/nolvet" "$build/libtelquar8.so" "$state/cgi-bin/"
sed -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" -e "s|@CGI@|$state/cgi-bin|g" \
    -e "s|@USER@|$user|" -e "s|@ENV@||" "$source/webserver/lighttpd.conf.in" >"$state/lighttpd.conf"
lighttpd -tt -f "$state/lighttpd.conf" >/dev/null

echo "nolvet is served at http://127.0.0.1:$port/cgi-bin/nolvet (Ctrl-C stops it; logs in $state)"
# Not exec, so that the shell can remove a folder in /tmp afterwards; Ctrl-C reaches lighttpd through the
# process group, and the shell's own trap only waits for it.
trap : INT
lighttpd -D -f "$state/lighttpd.conf"
