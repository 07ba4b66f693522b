"""browser_test.py BUILD: headless Chromium loads the page from lighttpd, and the test reads what a person
sees, as the browser computed it: title, colours, letters and footer. It drives Chromium through its
DevTools protocol on a pipe and saves a screenshot as BUILD/browser-page.png."""

import base64
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import hosting

BUILD = sys.argv[1]
SCREENSHOT = os.path.join(os.path.abspath(BUILD), "browser-page.png")
FOOTER = (
    "This is a demo CGI program for Varnook (TELQUAR8.DLL)",
    "A VB 5/6 add-in DLL",
    "This program is running as a Windowed app adapted for spawned console output in a new window",
    "It has not yet converted using version 5.12.8078 of LINK.EXE /EDIT /SUBSYSTEM:CONSOLE <filename>",
    "Or it is running as a HTTP server CGI process - The InNativeConsole() function won't detect this",
)
VERSION_AND_DATE = re.compile(r"https?://\S+ - Running DLL version \d+(\.\d+)? - the date is "
                              r"[A-Z][a-z]+day, [A-Z][a-z]+ \d{1,2}, \d{4}")
WHAT_A_PERSON_SEES = """(() => {
  const body = document.body, style = getComputedStyle(body);
  const letters = [...document.querySelectorAll("font[color]")]
    .filter(f => /^[A-Z]\\u00a0$/.test(f.textContent))
    .map(f => ({letter: f.textContent[0], tag: f.getAttribute("color"), shown: getComputedStyle(f).color}));
  return {title: document.title, background: style.backgroundColor, text: style.color,
          letters: letters, words: body.innerText};
})()"""


def rgb(hex_colour):
    return "rgb(%d, %d, %d)" % tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


class DevTools:
    """Chromium with its DevTools protocol on a pipe: NUL-ended JSON messages, commands in on fd 3 and
    answers and events out on fd 4."""

    def __init__(self, profile):
        command_reader, self.command_writer = os.pipe()
        self.answer_reader, answer_writer = os.pipe()
        # Above 10, so that no end already sits on 3 or 4.
        command_reader, answer_writer = (self._moved_high(fd) for fd in (command_reader, answer_writer))
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1000,900"]
        if hosting.is_root():
            flags.append("--no-sandbox")
        executable = shutil.which("chromium")
        if executable is None:
            raise AssertionError("no chromium on PATH")
        # Chromium wants the pipes as fds 3 and 4; bash puts them there and gets out of the way.
        on_pipes = 'exec "$@" 3<&%d 4>&%d %d<&- %d>&-' % (command_reader, answer_writer, command_reader, answer_writer)
        self.log = open(os.path.join(profile, "chromium.out"), "wb")
        self.process = subprocess.Popen(["/bin/bash", "-c", on_pipes, "bash", executable] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, pass_fds=(command_reader, answer_writer),
                                        start_new_session=True)
        os.close(command_reader)
        os.close(answer_writer)
        self.next_id, self.buffer, self.events = 0, b"", []

    @staticmethod
    def _moved_high(fd):
        high = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
        os.close(fd)
        return high

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.answer_reader], [], [], left)[0]:
                raise AssertionError("Chromium did not answer in time")
            chunk = os.read(self.answer_reader, 1 << 20)
            if not chunk:
                with open(self.log.name, "rb") as log:
                    raise AssertionError("Chromium closed its DevTools pipe:\n" + log.read().decode()[-3000:])
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, session=None, timeout=30, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.command_writer, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def wait_for_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event.get("method") == method:
                    self.events.remove(event)
                    return event
            self.events.append(self._read_message(deadline))

    def close(self):
        try:
            os.write(self.command_writer, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)
        for fd in (self.command_writer, self.answer_reader):
            os.close(fd)
        self.log.close()


class InABrowser(unittest.TestCase):
    def test_a_person_sees_the_title_the_colours_the_letters_and_the_footer(self):
        with hosting.Host("lighttpd", BUILD) as host, tempfile.TemporaryDirectory() as profile:
            browser = DevTools(profile)
            try:
                target = browser.call("Target.createTarget", url="about:blank")["targetId"]
                session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
                browser.call("Page.enable", session)
                browser.call("Page.navigate", session, url=host.url())
                browser.wait_for_event("Page.loadEventFired")
                seen = browser.call("Runtime.evaluate", session, expression=WHAT_A_PERSON_SEES,
                                    returnByValue=True)["result"]["value"]
                picture = browser.call("Page.captureScreenshot", session, format="png")["data"]
            finally:
                browser.close()
        with open(SCREENSHOT, "wb") as f:
            f.write(base64.b64decode(picture))

        self.assertEqual(seen["title"], "Visual BASIC CGI Alphabet")
        self.assertEqual(seen["background"], "rgb(0, 0, 0)")
        self.assertEqual(seen["text"], "rgb(255, 255, 255)")
        self.assertEqual("".join(letter["letter"] for letter in seen["letters"]), "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        for letter in seen["letters"]:
            with self.subTest(letter=letter["letter"]):
                self.assertRegex(letter["tag"], r"^#[0-9A-F]{6}$")
                self.assertEqual(letter["shown"], rgb(letter["tag"]))
        words = " ".join(seen["words"].split())
        for sentence in FOOTER:
            self.assertIn(sentence, words)
        self.assertRegex(words, VERSION_AND_DATE)
        with open(SCREENSHOT, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
