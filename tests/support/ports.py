"""ports.py: loopback ports for the tests that start servers. As a module, free_port(); as a program,
`ports.py free` prints a free port and `ports.py hold PORT` holds that port (bound and listening), prints an
empty line once it does, and lets it go after 60 s or when killed."""

import socket
import sys
import time


def free_port():
    """A loopback port that nothing holds now; the caller binds it soon after."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def hold(port, seconds=60):
    with socket.socket() as s:
        s.bind(("127.0.0.1", port))
        s.listen()
        print(flush=True)
        time.sleep(seconds)


if __name__ == "__main__":
    if sys.argv[1:2] == ["free"]:
        print(free_port())
    elif sys.argv[1:2] == ["hold"] and len(sys.argv) == 3:
        hold(int(sys.argv[2]))
    else:
        sys.exit("usage: ports.py free | ports.py hold PORT")
