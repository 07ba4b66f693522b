#!/usr/bin/env bash
# serve-test.sh BUILD: make serve's script on a port that another program holds says so in one line and
# starts nothing; on a free port it says where the page is only once the page is there, and Ctrl-C (SIGINT
# to its process group) ends it and its server.
set -euo pipefail
build=$1
serve="$(dirname "$0")/../../scripts/serve.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A build folder of its own, so that a `make serve` of the real one is left alone.
work=$(mktemp -d /tmp/nolvet-serve-test-XXXXXX)
chmod 755 "$work"
holder='' server=''
trap '[ -z "$holder" ] || kill "$holder"; [ -z "$server" ] || kill -- "-$server" 2>/dev/null; rm -rf "$work"' EXIT
cp "$build/nolvet" "$build/libtelquar8.so" "$work/"
ports="$(dirname "$0")/../support/ports.py"
free_port() { python3 "$ports" free; }

port=$(free_port)
python3 "$ports" hold "$port" >"$work/holder.out" &
holder=$!
for _ in $(seq 50); do [ -s "$work/holder.out" ] && break; sleep 0.1; done
status=0
"$serve" "$work" "$port" >"$work/taken.out" 2>"$work/taken.err" || status=$?
[ "$status" -eq 1 ] || fail "on a taken port the script exited with $status"
[ ! -s "$work/taken.out" ] || fail "on a taken port the script wrote: $(cat "$work/taken.out")"
if [ "$(wc -l <"$work/taken.err")" -ne 1 ] || ! grep -q "port $port of 127.0.0.1 is taken" "$work/taken.err"; then
  fail "on a taken port the script said: $(cat "$work/taken.err")"
fi
[ ! -e "$work/serve" ] || fail "on a taken port the script prepared a server"

port=$(free_port)
setsid "$serve" "$work" "$port" >"$work/serve.out" 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.1; done
[ "$(cat "$work/serve.out")" = "nolvet is served at http://127.0.0.1:$port/cgi-bin/nolvet (Ctrl-C stops it; logs in $work/serve)" ] ||
  fail "the script said: $(cat "$work/serve.out" "$work/serve.err")"
# Said, so there: the first request after the line gets the page.
curl -sS --max-time 5 "http://127.0.0.1:$port/cgi-bin/nolvet" | grep -q '</body></html>' || fail "no page once announced"
kill -INT -- "-$server"
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$server" 2>/dev/null || fail "Ctrl-C did not end the script within 10 s"
wait "$server" || fail "after Ctrl-C the script exited with $?: $(cat "$work/serve.err")"
[ -z "$(pgrep -g "$server" || true)" ] || fail "Ctrl-C left a process of the script"
server=
[ ! -s "$work/serve.err" ] || fail "the script wrote to standard error: $(cat "$work/serve.err")"
echo "a taken port is one line; the page is there once announced; Ctrl-C ends it all"
