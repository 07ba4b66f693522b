#!/usr/bin/env bash
# serve.sh BUILD PORT: serves BUILD/nolvet through lighttpd on 127.0.0.1:PORT in the foreground until
# Ctrl-C, and says where once the server answers. The configuration, the logs, the pid file and a copy of
# the program live in BUILD/serve.
set -euo pipefail
build=$(cd "$1" && pwd)
port=$2
state=$build/serve
source=$(cd "$(dirname "$0")/.." && pwd)

# status_line: the first line of the server's answer to a request of the page, or nothing.
status_line() {
  local line=
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null || return 0
  printf 'GET /cgi-bin/nolvet HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  IFS=$'\r' read -r -t 5 line <&3 || true
  exec 3<&-
  echo "$line"
}
if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
  exec 3<&-
  echo "serve.sh: port $port of 127.0.0.1 is taken by another program; make serve PORT=<port> picks another" >&2
  exit 1
fi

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

# Not exec, so that the shell can say when the page is there and remove a folder in /tmp afterwards. Ctrl-C
# reaches lighttpd through the process group (it sets its own handler), and the shell's trap only waits.
trap : INT
lighttpd -D -f "$state/lighttpd.conf" 2>"$state/lighttpd.out" &
server=$!
answer=
for _ in $(seq 100); do
  answer=$(status_line)
  if [ -n "$answer" ] || ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
case "$answer" in
  "HTTP/1."?" 200 "*) echo "nolvet is served at http://127.0.0.1:$port/cgi-bin/nolvet (Ctrl-C stops it; logs in $state)" ;;
  "") ! kill -0 "$server" 2>/dev/null || echo "lighttpd does not answer at 127.0.0.1:$port; see the logs in $state" >&2 ;;
  *) echo "lighttpd at 127.0.0.1:$port answers the page with '$answer'; see the logs in $state" >&2 ;;
esac
# A wait that Ctrl-C cuts short is taken again until lighttpd has ended, with its status.
status=0
wait "$server" || status=$?
while kill -0 "$server" 2>/dev/null; do
  status=0
  wait "$server" || status=$?
done
if [ "$status" -ne 0 ]; then
  # The server's own reason, in one line: its standard error, else the last line of its log.
  reason=$(cat "$state/lighttpd.out" "$state/error.log" 2>/dev/null | grep -v 'server st' | tail -n 1)
  echo "serve.sh: lighttpd stopped with status $status: ${reason:-no reason given}" >&2
  exit "$status"
fi
