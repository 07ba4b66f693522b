"""logdaemon.py: the web tests' log daemon, a datagram socket of the test's own that stands in for /dev/log
(the servers reach it through tests/support/private-dev.sh), read on a thread of its own or stalled."""

import os
import re
import select
import socket
import threading

ENTRY_HEAD = re.compile(rb"^<([0-9]{1,3})>[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ([^ \[]+)\[([0-9]+)\]: ")
FILLER = b"the test's own filling"


class LogDaemon:
    """A datagram socket that stands in for /dev/log: "socket" reads every entry as a log daemon does, on
    a thread of its own; "stalled" has its queue filled by the test and is never read."""

    def __init__(self, path, kind):
        self.path, self.kind = path, kind
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(path)
        os.chmod(path, 0o666)
        self.received, self.lock, self.stopping = [], threading.Lock(), False
        self.fillers = []
        if kind == "stalled":
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            filler.connect(path)
            filler.setblocking(False)
            try:
                while True:
                    filler.send(FILLER)
            except BlockingIOError:
                pass
            self.fillers.append(filler)
            self.thread = None
        else:
            self.thread = threading.Thread(target=self._read, daemon=True)
            self.thread.start()

    def _read(self):
        while not self.stopping:
            if select.select([self.socket], [], [], 0.1)[0]:
                self._drain()

    def _drain(self):
        """Takes what waits in the queue, in order; the one place that reads it."""
        with self.lock:
            try:
                while True:
                    entry = self.socket.recv(1 << 16, socket.MSG_DONTWAIT)
                    if entry != FILLER:
                        self.received.append(entry)
            except OSError:  # nothing more waiting, or the log already closed
                pass

    def entries(self, with_pid=False):
        """(priority, ident, text) of every entry so far, (priority, ident, pid, text) with_pid; an entry
        without the daemons' head is kept whole, its head's fields None. A stalled log is read only here,
        its filling left out."""
        self._drain()
        with self.lock:
            received = list(self.received)
        entries = []
        for entry in received:
            head = ENTRY_HEAD.match(entry)
            fields = (int(head.group(1)), head.group(2), int(head.group(3))) if head else (None, None, None)
            entries.append((*fields, entry[head.end():] if head else entry) if with_pid else
                           (*fields[:2], entry[head.end():] if head else entry))
        return entries

    def clear(self):
        with self.lock:
            self.received = []

    def close(self):
        self.stopping = True
        if self.thread:
            self.thread.join(5)
        for filler in self.fillers:
            filler.close()
        self.socket.close()
