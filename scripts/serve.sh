#!/usr/bin/env bash
# serve.sh BUILD PORT: serves build/nolvet through lighttpd on 127.0.0.1:PORT in the foreground until
# Ctrl-C. The configuration, the logs, the pid file and a copy of the program live in BUILD/serve.
set -euo pipefail
build=$(cd "$1" && pwd)
port=$2
state=$build/serve
source=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$state"
mkdir -p "$state/cgi-bin" "$state/htdocs"
install -m 755 "$build/nolvet" "$build/libtelquar8.so" "$state/cgi-bin/"
user=""
if [ "$(id -u)" -eq 0 ]; then
  # lighttpd should not run programs as root: it drops to www-data, which must reach these files.
  user='server.username = "www-data"\nserver.groupname = "www-data"'
  chmod 755 "$state"
  chown www-data:www-data "$state"
fi
sed -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" -e "s|@CGI@|$state/cgi-bin|g" \
    -e "s|@USER@|$user|" -e "s|@ENV@||" "$source/webserver/lighttpd.conf.in" >"$state/lighttpd.conf"
lighttpd -tt -f "$state/lighttpd.conf" >/dev/null

echo "nolvet is served at http://127.0.0.1:$port/cgi-bin/nolvet (Ctrl-C stops it; logs in $state)"
exec lighttpd -D -f "$state/lighttpd.conf"
