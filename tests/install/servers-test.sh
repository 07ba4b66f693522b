#!/usr/bin/env bash
# servers-test.sh BUILD PACKAGES: the package installed into a private root serves the page through Apache
# httpd and through lighttpd, each run from a copy of Debian's own configuration with only its ports and
# paths changed, the CGI module enabled as the README says (a2enmod cgid; lighty-enable-mod cgi).
set -euo pipefail
source "$(dirname "$0")/checks.sh"
build=$1 packages=$2
work=$(mktemp -d /tmp/nolvet-servers-XXXXXX)
chmod 755 "$work"  # the servers' own user reaches the program through it
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap stop_all EXIT
deb="$packages/nolvet_1.0.0.0_$(dpkg --print-architecture).deb"

private_dpkg "$work/private" --install "$deb"
cgi="$work/private/root/usr/lib/cgi-bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# What a client receives from the build's program: the page without the CGI header and its blank line.
expected=$("$build/nolvet" | sed '1,2d' | comparable_page)

# serves URL LOG: the server answers URL with the page of the build within 10 s; LOG is shown otherwise.
serves() {
  local url=$1 log=$2 page=
  for _ in $(seq 100); do
    page=$(curl -sS --max-time 5 "$url" 2>/dev/null) && [[ "$page" == *'CGI Alphabet'* ]] && break
    sleep 0.1
  done
  [[ "$page" == *'CGI Alphabet'* ]] || { cat "$log" 2>/dev/null || true; fail "no page at $url"; }
  page=$(comparable_page <<<"$page")
  [ "$page" = "$expected" ] || { diff <(echo "$page") <(echo "$expected") | head; fail "$url is not the page of the build"; }
}

# Apache httpd: /etc/apache2 as Debian ships it; a2enmod works on the copy through APACHE_CONFDIR.
port=$(free_port)
conf="$work/apache2"
cp -a /etc/apache2 "$conf"
sed -i "s|/var/run/apache2|$work/apache2-run|; s|/var/lock/apache2|$work/apache2-lock|;
        s|/var/log/apache2|$work/apache2-log|" "$conf/envvars"
sed -i "s|^Listen 80$|Listen 127.0.0.1:$port|" "$conf/ports.conf"
sed -i "s|<VirtualHost \*:80>|<VirtualHost *:$port>|; s|/var/www/html|$work/html|" \
  "$conf/sites-available/000-default.conf"
sed -i "s|/usr/lib/cgi-bin|$cgi|g" "$conf/conf-available/serve-cgi-bin.conf"
mkdir -p "$work/html" "$work/apache2-run/socks" "$work/apache2-lock" "$work/apache2-log"
APACHE_CONFDIR="$conf" APACHE_STATE_DIRECTORY="$work/apache2-state" a2enmod -q cgid >/dev/null
[ -e "$conf/conf-enabled/serve-cgi-bin.conf" ] || fail "Debian's Apache configuration lacks serve-cgi-bin.conf"
(
  set -a
  APACHE_CONFDIR=$conf
  source "$conf/envvars"
  exec apache2 -d "$conf" -f "$conf/apache2.conf" -DFOREGROUND
) >"$work/apache2.out" 2>&1 &
pids+=($!)
serves "http://127.0.0.1:$port/cgi-bin/nolvet" "$work/apache2-log/error.log"
echo "Apache httpd with Debian's configuration serves the installed program"

# lighttpd: /etc/lighttpd as Debian ships it. lighty-enable-mod knows only /etc/lighttpd, so the module is
# enabled on the copy with the link it makes.
port=$(free_port)
conf="$work/lighttpd"
cp -a /etc/lighttpd "$conf"
sed -i "s|^server.port *= 80$|server.port = $port|; s|\"/var/www/html\"|\"$work/html\"|;
        s|\"/var/cache/lighttpd/uploads\"|\"$work\"|; s|\"/var/log/lighttpd/|\"$work/lighttpd-log/|;
        s|\"/run/lighttpd.pid\"|\"$work/lighttpd.pid\"|; s|\"/etc/lighttpd/conf-enabled/|\"$conf/conf-enabled/|;
        s|^include_shell \"/usr/share/lighttpd/use-ipv6.pl \" + server.port$|server.bind = \"127.0.0.1\"|" \
  "$conf/lighttpd.conf"
sed -i "s|\"/usr/lib/cgi-bin/\"|\"$cgi/\"|" "$conf/conf-available/10-cgi.conf"
# As Debian's package does for /var/log/lighttpd: the server writes its log as its own user.
mkdir "$work/lighttpd-log"
[ "$(id -u)" -ne 0 ] || chown www-data:www-data "$work/lighttpd-log"
ln -sf ../conf-available/10-cgi.conf "$conf/conf-enabled/10-cgi.conf"
grep -q "server.port = $port" "$conf/lighttpd.conf" || fail "Debian's lighttpd.conf has no 'server.port = 80'"
lighttpd -tt -f "$conf/lighttpd.conf" >"$work/lighttpd.check" 2>&1 || { cat "$work/lighttpd.check"; fail "lighttpd -tt"; }
lighttpd -D -f "$conf/lighttpd.conf" >"$work/lighttpd.out" 2>&1 &
pids+=($!)
serves "http://127.0.0.1:$port/cgi-bin/nolvet" "$work/lighttpd-log/error.log"
echo "lighttpd with Debian's configuration serves the installed program"
