"""hosting.py: starts a real web server (lighttpd, Apache httpd or nginx with fcgiwrap) in front of a copy
of nolvet, on a free loopback port with every file in a temporary folder, and stops it again.

It also holds what every web test needs: a plain HTTP client that keeps the raw bytes, the reading of a
page as a client receives it, and the search for processes of the program that are still alive."""

import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from logdaemon import LogDaemon  # noqa: E402  (the tests' one stand-in for /dev/log)
from ports import free_port  # noqa: E402
TEMPLATES = os.path.join(SOURCE, "webserver")
HOSTS = ("lighttpd", "apache", "nginx")

LETTER_LINE = re.compile(rb'<font color="(#[0-9A-F]{6})">([A-Z])&nbsp;</font>\n')
FOOTER_SENTENCES = (
    b"This is a demo CGI program for Varnook (TELQUAR8.DLL)<br>\n",
    b"A VB 5/6 add-in DLL</h2><p>\r\n",
    b" - Running DLL version ",
    b"This program \n",
    b"Or it is running as a HTTP server CGI process - The InNativeConsole() function won't detect this<p>\n",
)
# Texts that only the program's page holds; a host's own error page has none of them.
PAGE_ONLY = (b"Visual BASIC CGI Alphabet", b"&nbsp;</font>", b"Varnook", b"Content-Type")


def is_root():
    return os.geteuid() == 0


def render(template, values):
    with open(os.path.join(TEMPLATES, template)) as f:
        text = f.read()
    for key, value in values.items():
        text = text.replace("@%s@" % key, value)
    left = re.findall(r"@[A-Z]+@", text)
    if left:
        raise AssertionError("%s: unfilled %s" % (template, left))
    return text


def check_page(body):
    """The problems of a body as the client received it; an empty list when it is the whole page."""
    problems = []
    if not body.startswith(b"\n<html>\n<head>\n<title>Visual BASIC CGI Alphabet</title>\n</head>\n"
                           b'<body bgcolor="#000000" text="#FFFFFF">\n'):
        problems.append("the body does not open with an empty line, <html> and the page head")
    letters = b"".join(m.group(2) for m in LETTER_LINE.finditer(body))
    if letters != b"ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        problems.append("letters %r" % letters)
    for sentence in FOOTER_SENTENCES:
        if sentence not in body:
            problems.append("no footer text %r" % sentence)
    if not body.endswith(b"</center>\n</body></html>\n"):
        problems.append("the body does not end with </body></html>: %r" % body[-40:])
    return problems


def colours(body):
    return tuple(m.group(1) for m in LETTER_LINE.finditer(body))


class Response:
    def __init__(self, raw):
        self.raw = raw
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        parts = self.status_line.split(" ")
        self.status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        self.headers = [tuple(s.strip() for s in line.split(":", 1)) for line in lines[1:] if ":" in line]

    def header(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]


def raw_request(port, request, timeout=20):
    """Sends the request bytes and reads until the server closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        chunks = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return Response(b"".join(chunks))


def get(port, path, method="GET", version="1.1"):
    head = "%s %s HTTP/%s\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (method, path, version, port)
    return raw_request(port, head.encode())


def program_processes(paths):
    """Process ids whose executable is one of the given files."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) in paths:
                found.append(int(entry))
        except OSError:
            pass
    return found


def wait_until_gone(paths, seconds=10):
    deadline = time.monotonic() + seconds
    while True:
        left = program_processes(paths)
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


PRIVATE_DEV = os.path.join(SOURCE, "tests", "support", "private-dev.sh")
NO_NAMESPACE = 77  # private-dev.sh's status where no mount namespace can be had
def private_dev_available():
    return subprocess.run(["/bin/sh", PRIVATE_DEV, "none", "true"]).returncode != NO_NAMESPACE


class Host:
    """One web server with nolvet in its CGI folder. Use as a context manager: it stops everything it
    started on leaving, also on failure.

    The CGI folder holds the program with its library, the program without a library in lone/ (a build
    that looks for a file nothing provides), small wrappers that start the program with standard error closed or with SIGPIPE ignored or
    at its default, and two probes: one that writes to standard error, one that shows HTTP_PROXY.

    With `log` the server (fcgiwrap, for nginx) runs in a mount namespace of its own whose /dev/log is
    the test's: "socket" takes every entry (self.log.entries()), "stalled" takes none, "none" is no
    /dev/log at all. Without it the programs find whatever /dev/log the machine has."""

    STDERR_PROBE = b"nolvet-web-test: this line goes to standard error"
    stderr_from_programs = staticmethod(lambda line: True)

    def __init__(self, kind, build, log=None):
        self.kind = kind
        self.build = os.path.abspath(build)
        self.log_kind = log
        self.log = None
        self.processes = []

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _start(self):
        self.state = tempfile.mkdtemp(prefix="nolvet-%s-" % self.kind)
        os.chmod(self.state, 0o755)
        self.cgi = os.path.join(self.state, "cgi-bin")
        os.makedirs(os.path.join(self.cgi, "lone"))
        os.makedirs(os.path.join(self.state, "htdocs"))
        self.program = os.path.join(self.cgi, "nolvet")
        self.lone = os.path.join(self.cgi, "lone", "nolvet")
        shutil.copy(os.path.join(self.build, "nolvet"), self.program)
        # The program built to look for a library file that nothing provides: no copy of the library
        # installed on the machine stands in for the missing one.
        shutil.copy(os.path.join(self.build, "absent", "nolvet"), self.lone)
        shutil.copy(os.path.join(self.build, "libtelquar8.so"), self.cgi)
        wrappers = {
            "stderr-closed": 'exec "%s" 2>&-' % self.program,
            "sigpipe-ignored": 'exec env --ignore-signal=PIPE "%s"' % self.program,
            "sigpipe-default": 'exec env --default-signal=PIPE "%s"' % self.program,
            "stderr-probe": "echo '%s' >&2\nprintf 'Content-Type: text/plain\\n\\nprobe\\n'"
                            % self.STDERR_PROBE.decode(),
            "proxy-probe": "printf 'Content-Type: text/plain\\n\\n[%s]\\n' \"${HTTP_PROXY-}\"",
        }
        for name, line in wrappers.items():
            with open(os.path.join(self.cgi, name), "w") as f:
                f.write("#!/bin/sh\n%s\n" % line)
        for folder, _, files in os.walk(self.cgi):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o755)
        env = {}
        self.private_dev = []
        if self.log_kind is not None:
            if not private_dev_available():
                raise unittest.SkipTest("no mount namespace here for a private /dev/log")
            log_path = "none"
            if self.log_kind != "none":
                log_path = os.path.join(self.state, "log")
                self.log = LogDaemon(log_path, self.log_kind)
            self.private_dev = ["/bin/sh", PRIVATE_DEV, log_path]
        self.user = "www-data" if is_root() else None
        if self.user:
            account = pwd.getpwnam(self.user)
            os.chown(self.state, account.pw_uid, account.pw_gid)
        self.port = free_port()
        getattr(self, "_start_" + self.kind)(env)
        self._wait_for_port()

    def _fill(self, template, output, values):
        path = os.path.join(self.state, output)
        with open(path, "w") as f:
            f.write(render(template, dict(PORT=str(self.port), STATE=self.state, CGI=self.cgi, **values)))
        return path

    def _spawn(self, name, argv, **kwargs):
        log = open(os.path.join(self.state, name + ".out"), "wb")
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def _start_lighttpd(self, env):
        user = 'server.username = "%s"\nserver.groupname = "%s"' % (self.user, self.user) if self.user else ""
        lines = ", ".join('"%s" => "%s"' % item for item in env.items())
        conf = self._fill("lighttpd.conf.in", "lighttpd.conf", dict(
            USER=user, ENV="setenv.add-environment = ( %s )" % lines if env else ""))
        self._spawn("lighttpd", self.private_dev + ["lighttpd", "-D", "-f", conf])
        self.stderr_log = os.path.join(self.state, "cgi-stderr.log")

    def _start_apache(self, env):
        user = "User %s\nGroup %s" % (self.user, self.user) if self.user else ""
        conf = self._fill("apache2.conf.in", "apache2.conf", dict(
            USER=user, ENV="\n".join('SetEnv %s "%s"' % item for item in env.items())))
        self._spawn("apache", self.private_dev + ["apache2", "-f", conf, "-DFOREGROUND"])
        # mod_cgid hands the error log to the program as its standard error; the server's own lines
        # start with a bracketed time.
        self.stderr_log = os.path.join(self.state, "error.log")
        self.stderr_from_programs = lambda line: not line.startswith(b"[")

    def _start_nginx(self, env):
        socket_path = os.path.join(self.state, "fcgiwrap.sock")
        # -f as Debian's fcgiwrap.service starts it: the programs' standard error goes to nginx's error log.
        argv = ["fcgiwrap", "-f", "-c", "8", "-s", "unix:" + socket_path]
        if self.user:
            argv = ["setpriv", "--reuid", self.user, "--regid", self.user, "--clear-groups"] + argv
        self._spawn("fcgiwrap", self.private_dev + argv)
        self._wait_for(lambda: os.path.exists(socket_path), "the fcgiwrap socket")
        conf = self._fill("nginx.conf.in", "nginx.conf", dict(
            USER="user %s %s;" % (self.user, self.user) if self.user else "", SOCKET=socket_path,
            ENV="\n".join('      fastcgi_param %s "%s";' % item for item in env.items())))
        self._spawn("nginx", ["nginx", "-e", os.path.join(self.state, "error.log"), "-p", self.state,
                              "-c", conf, "-g", "daemon off;"])
        # nginx writes what a program wrote to standard error into its error log as one record, "FastCGI
        # sent in stderr", whose text keeps the program's line breaks.
        self.stderr_log = os.path.join(self.state, "error.log")
        self.stderr_from_programs = lambda line: b"FastCGI sent in stderr" in line
        self.stderr_record_start = re.compile(rb"^[0-9]{4}/[0-9]{2}/[0-9]{2} ")

    def _wait_for(self, ready, what, seconds=20):
        deadline = time.monotonic() + seconds
        while not ready():
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError("%s stopped while waiting for %s:\n%s" % (self.kind, what, self.logs()))
            if time.monotonic() > deadline:
                raise AssertionError("%s: no %s after %d s:\n%s" % (self.kind, what, seconds, self.logs()))
            time.sleep(0.05)

    def _wait_for_port(self):
        def accepting():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        self._wait_for(accepting, "listener on port %d" % self.port)

    def logs(self):
        texts = []
        for name in sorted(os.listdir(self.state)):
            if name.endswith((".out", ".log")):
                with open(os.path.join(self.state, name), "rb") as f:
                    texts.append("--- %s\n%s" % (name, f.read().decode("latin-1")[-4000:]))
        return "\n".join(texts)

    stderr_record_start = None  # where a host's record may run over several lines: how each begins

    def stderr_lines(self):
        """The lines (the records, for a host whose records keep line breaks) that CGI processes wrote to
        standard error, as this host records them."""
        with open(self.stderr_log, "rb") as f:
            lines = f.read().splitlines()
        if self.stderr_record_start:
            records = []
            for line in lines:
                if records and not self.stderr_record_start.match(line):
                    records[-1] += b"\n" + line
                else:
                    records.append(line)
            lines = records
        return [line for line in lines if self.stderr_from_programs(line)]

    def url(self, path="/cgi-bin/nolvet"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=15)
        self.processes = []
        if self.log:
            self.log.close()
            self.log = None
        if getattr(self, "state", None):
            wait_until_gone({self.program, self.lone}, seconds=5)
            shutil.rmtree(self.state, ignore_errors=True)
            self.state = None
