"""host_test.py HOST BUILD: nolvet behind one real web server (lighttpd, apache or nginx), as real clients
see it: curl for the page, raw sockets for HEAD, HTTP/1.0 and a client that hangs up mid-body."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

import hosting

KIND, BUILD = sys.argv[1], sys.argv[2]

# Header fields that the server adds of its own; the program's only field is Content-Type.
SERVER_FIELDS = {"date", "server", "accept-ranges", "content-length", "transfer-encoding", "connection", "keep-alive"}
ERROR_STATUS = {"lighttpd": 500, "apache": 500, "nginx": 502}
PAGE_PATHS = ("/cgi-bin/nolvet", "/cgi-bin/stderr-closed", "/cgi-bin/sigpipe-ignored",
              "/cgi-bin/sigpipe-default")
HANG_UP_PATHS = ("/cgi-bin/sigpipe-ignored", "/cgi-bin/sigpipe-default", "/cgi-bin/nolvet")


def curl(url):
    with tempfile.TemporaryDirectory() as folder:
        head, body = os.path.join(folder, "head"), os.path.join(folder, "body")
        subprocess.run(["curl", "-sS", "--max-time", "20", "-D", head, "-o", body, url], check=True)
        with open(head, "rb") as h, open(body, "rb") as b:
            return hosting.Response(h.read().rstrip(b"\r\n") + b"\r\n\r\n" + b.read())


class NolvetBehindAHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = hosting.Host(KIND, BUILD, log="socket").__enter__()
        cls.addClassCleanup(cls.host.stop)

    def setUp(self):
        self.host.log.clear()

    def assertNoProgramLeft(self):
        self.assertEqual(hosting.wait_until_gone({self.host.program, self.host.lone}), [])

    def assertOnlyContentTypeFromTheProgram(self, response):
        self.assertEqual(response.header("Content-Type"), ["text/html"])
        others = {key.lower() for key, _ in response.headers} - {"content-type"}
        self.assertLessEqual(others, SERVER_FIELDS)

    def test_a_client_receives_the_whole_page(self):
        for path in PAGE_PATHS:
            with self.subTest(path=path):
                response = curl(self.host.url(path))
                self.assertEqual(response.status, 200, response.raw[:300])
                self.assertOnlyContentTypeFromTheProgram(response)
                self.assertEqual(hosting.check_page(response.body), [])
        self.assertEqual(self.host.log.entries(), [])

    def test_head_and_http_1_0(self):
        cases = [  # method, version, body expected
            ("HEAD", "1.1", False),
            ("HEAD", "1.0", False),
            ("GET", "1.0", True),
        ]
        for method, version, with_body in cases:
            with self.subTest(method=method, version=version):
                response = hosting.get(self.host.port, "/cgi-bin/nolvet", method, version)
                self.assertEqual(response.status, 200, response.raw[:300])
                self.assertOnlyContentTypeFromTheProgram(response)
                self.assertEqual(response.header("Transfer-Encoding"), [])
                if with_body:
                    self.assertEqual(hosting.check_page(response.body), [])
                else:
                    self.assertEqual(response.body, b"")
        self.assertNoProgramLeft()

    def hang_up_mid_body(self, path):
        with socket.create_connection(("127.0.0.1", self.host.port), timeout=20) as s:
            s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path.encode())
            received = b""
            while b"<font color" not in received:
                chunk = s.recv(512)
                self.assertTrue(chunk, received)
                received += chunk
            # Reset rather than close, so the server's next write fails at once.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def test_a_client_that_hangs_up_mid_body_leaves_no_program_behind(self):
        for path in HANG_UP_PATHS:
            with self.subTest(path=path):
                for _ in range(5):
                    self.hang_up_mid_body(path)
                self.assertNoProgramLeft()
                self.assertEqual(hosting.check_page(curl(self.host.url()).body), [])

    def test_no_library_gives_the_hosts_error_and_the_start_up_entries(self):
        response = curl(self.host.url("/cgi-bin/lone/nolvet"))
        self.assertEqual(response.status, ERROR_STATUS[KIND])
        for text in hosting.PAGE_ONLY:
            self.assertNotIn(text, response.body)
        self.assertNoProgramLeft()
        entries = self.host.log.entries()
        self.assertEqual(len(entries), 2, entries)
        self.assertEqual(entries[0][:2], (11, b"nolvet"))  # LOG_USER | LOG_ERR
        self.assertTrue(entries[0][2].startswith(b"Error 48 - Error in loading DLL telquar8.dll: "), entries[0])
        self.assertEqual(entries[1], (11, b"nolvet", b"\r\nDLL TELQUAR8.DLL is not installed or in the PATH"))

    def test_a_clients_proxy_header_never_reaches_a_program_as_http_proxy(self):
        request = b"GET /cgi-bin/proxy-probe HTTP/1.0\r\nProxy: http://127.0.0.1:9/\r\n\r\n"
        response = hosting.raw_request(self.host.port, request)
        self.assertEqual(response.status, 200, response.raw[:300])
        self.assertEqual(response.body, b"[]\n")

    def test_standard_error_holds_nothing_from_the_program(self):
        # Every way the other tests start the program, here again, so that this test holds whatever order
        # the tests run in.
        for path in PAGE_PATHS + ("/cgi-bin/lone/nolvet",):
            curl(self.host.url(path))
        for path in HANG_UP_PATHS:
            self.hang_up_mid_body(path)
        self.assertNoProgramLeft()
        self.assertEqual(curl(self.host.url("/cgi-bin/stderr-probe")).status, 200)
        lines = self.host.stderr_lines()
        self.assertTrue(lines, "the probe's own line must show where this host keeps standard error")
        self.assertEqual([line for line in lines if hosting.Host.STDERR_PROBE not in line], [])


class NolvetBehindAHostWithoutALog(unittest.TestCase):
    """No /dev/log, as in most containers: the start-up entries land in the host's error log, one line
    each, and a clean run leaves nothing there."""

    def test_the_hosts_error_log_holds_both_start_up_entries(self):
        with hosting.Host(KIND, BUILD, log="none") as host:
            self.assertEqual(hosting.check_page(curl(host.url()).body), [])
            self.assertEqual(host.stderr_lines(), [])
            response = curl(host.url("/cgi-bin/lone/nolvet"))
            self.assertEqual(response.status, ERROR_STATUS[KIND])
            self.assertEqual(hosting.wait_until_gone({host.program, host.lone}), [])
            lines = b"\n".join(host.stderr_lines())
            self.assertEqual(lines.count(b"nolvet: Error 48 - Error in loading DLL telquar8.dll: "), 1, lines)
            self.assertEqual(lines.count(b"nolvet: \\r\\nDLL TELQUAR8.DLL is not installed or in the PATH"), 1,
                             lines)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
