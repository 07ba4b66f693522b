"""load_test.py HOST BUILD: 2,000 requests, 32 at a time, through one web server. Every response must be
the whole page with colours of its own, and no process of the program may outlive the run. It prints the
requests per second it saw and asserts nothing about speed. Then runs that each log two entries, behind
the same server with a system log that never reads: every request must still be answered, and every
entry must reach the server's error log."""

import http.client
import sys
import threading
import time
import unittest

import hosting

KIND, BUILD = sys.argv[1], sys.argv[2]
REQUESTS, CLIENTS, DEADLINE_SECONDS = 2000, 32, 240
# Each run waits half a second for the stalled log before its entries go to standard error.
LOGGING_REQUESTS, LOGGING_CLIENTS = 200, 20
ERROR_STATUS = {"lighttpd": 500, "apache": 500, "nginx": 502}


def fetch_all(port, path="/cgi-bin/nolvet", requests=REQUESTS, clients=CLIENTS):
    """Every response as (status, body), in the order the requests were numbered; None for one that was
    never sent because the deadline passed."""
    results = [None] * requests
    next_index = iter(range(requests))
    lock = threading.Lock()
    deadline = time.monotonic() + DEADLINE_SECONDS

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        kept = False  # the connection has served a response and was kept open
        while time.monotonic() < deadline:
            with lock:
                index = next(next_index, None)
            if index is None:
                break
            for _ in range(2):
                try:
                    connection.request("GET", path)
                    response = connection.getresponse()
                    results[index] = (response.status, response.read())
                    kept = not response.will_close
                    if response.will_close:
                        connection.close()
                    break
                except (OSError, http.client.HTTPException) as error:
                    results[index] = (0, repr(error).encode())
                    connection.close()
                    # A server may close a kept connection it holds idle (Apache's, when all its workers are
                    # busy) just as the next request goes out on it: as a browser does, that request goes
                    # once more, on a new connection. Any other failure, or a second one, stands.
                    closed = (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError)
                    if not (kept and isinstance(error, closed)):
                        break
                    kept = False
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(DEADLINE_SECONDS + 60)
    return results


class UnderLoad(unittest.TestCase):
    def test_every_response_is_whole_and_coloured_afresh(self):
        with hosting.Host(KIND, BUILD) as host:
            started = time.monotonic()
            results = fetch_all(host.port)
            elapsed = time.monotonic() - started
            self.assertEqual([i for i, result in enumerate(results) if result is None], [],
                             "requests not sent within %d s" % DEADLINE_SECONDS)
            print("%s: %d requests, %d at a time, in %.2f s: %.0f requests per second"
                  % (KIND, REQUESTS, CLIENTS, elapsed, REQUESTS / elapsed))
            bad = [(i, status, body[:200]) for i, (status, body) in enumerate(results)
                   if status != 200 or hosting.check_page(body)]
            self.assertEqual(bad[:5], [], "%d bad responses" % len(bad))
            seen = {}
            for index, (_, body) in enumerate(results):
                seen.setdefault(hosting.colours(body), []).append(index)
            self.assertEqual([indices for indices in seen.values() if len(indices) > 1], [],
                             "responses with the same 26 colours")
            self.assertEqual(hosting.wait_until_gone({host.program}), [])

    def test_a_stalled_log_holds_up_no_request(self):
        with hosting.Host(KIND, BUILD, log="stalled") as host:
            results = fetch_all(host.port, "/cgi-bin/lone/nolvet", LOGGING_REQUESTS, LOGGING_CLIENTS)
            statuses = [result[0] if result else None for result in results]
            self.assertEqual([i for i, status in enumerate(statuses) if status != ERROR_STATUS[KIND]][:5], [],
                             "requests not answered with the host's error: %r" % set(statuses))
            self.assertEqual(hosting.wait_until_gone({host.lone}), [])
            lines = b"\n".join(host.stderr_lines())
            self.assertEqual(lines.count(b"nolvet: Error 48 - "), LOGGING_REQUESTS)
            self.assertEqual(lines.count(b"nolvet: \\r\\nDLL TELQUAR8.DLL is not installed"), LOGGING_REQUESTS)
            self.assertEqual(host.log.entries(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
