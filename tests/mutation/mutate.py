#!/usr/bin/env python3
"""mutate.py: mutation testing of nolvet and libtelquar8 (make mutate).

Every mutant that mutants.py makes of the product's sources is built in a scratch copy of the tree and run
against the suites that cover its file; a mutant that no suite notices survives. Each worker owns a copy
and its build folders, so a mutant costs the rebuild of its one file and the run of the fast suites.
A mutant that those suites and memcheck miss is built again with AddressSanitizer and
UndefinedBehaviorSanitizer (a second build folder of the copy, made at the first such mutant) and the same
gtest suites run there: a block a byte short or never freed is a kill. Windows code
(platform/windows/System.cpp, the library's `_WIN32` branches) is built with MinGW-w64 and run under Wine. A copy that is never mutated, the base, answers whether a test that failed on a mutant also fails on
the tree itself: only a failure the base does not share counts as a kill.

results.tsv holds what was measured (killed, with the test that failed; survived; not compiled, with the
compiler's first error), keyed by the mutant's id, which hashes the line's text: a changed line has no
verdict until it is run. equivalent.txt alone says which survivors cannot be told from the tree.

  mutate.py [--files FILE...] [--jobs N] [--timeout SECONDS] [--sample N] [--list] [--report]
"""

import argparse
import concurrent.futures
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import mutants as generator  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
FOLDERS = ["main", "page", "platform", "support", "telquar8", "cmake", "debian"]
HERE = Path(__file__).resolve().parent
EQUIVALENT = HERE / "equivalent.txt"
RESULTS = HERE / "results.tsv"
COLUMNS = ["id", "status", "place", "change", "platform", "by"]
MEASURED = ("killed", "survived", "uncompilable")
ATTEMPTS = 3  # runs of one mutant whose failures the base shares, or that do not happen again

# The suites that cover each file: the fast gtest binaries of the Linux build, then the real program under
# memcheck (a second or two, and only for what the fast suites missed: it sees an uninitialised value
# reach a system call), and under Wine the library's tests and the Windows program's tests. Slow suites
# (web servers, packages) are left to make test.
LINUX_RUN = ["nolvet_tests", "nolvet_e2e_tests"]
LIBRARY = ["telquar8_tests"]
MEMCHECK = ["memcheck-clean", "memcheck-alone"]
# The sanitizer build's suites carry this prefix: "sanitized-telquar8_tests" is telquar8_tests built with
# ASan, UBSan and LeakSanitizer, run with the environment of the sanitize test preset.
SANITIZED = "sanitized-"
SANITIZER_ENV = next(p["environment"] for p in json.loads((ROOT / "CMakePresets.json").read_text())["testPresets"]
                     if p["name"] == "sanitize")
WINDOWS_PROGRAM_FILTER = "-WindowsInstaller.*"
# The suites of the sources that are not C++, each with the system it needs built first (in this order:
# a suite runs only on what the ones before it missed). "windows" rebuilds the program and the library with
# their resources, "installers" the two installers of the Windows build, "linux" the Linux build; the
# package is built by its own suite, whose failure to build is a failure like any other.
INSTALLER_TESTS = {"nsis-installer": "NsisInstaller.*:NsisInstallerFile.*:SignedFiles.*",
                   "msi-installer": "MsiInstaller.*:MsiInstallerFile.*:SignedFiles.*"}
PACKAGE = ["debian-build", "debian-package", "debian-reproducible"]
KIND_PLAN = {
    "messages": [("windows", ["windows-program"])],
    "version": [("windows", ["windows-program"])],
    "manifest": [("windows", ["windows-program"])],
    "nsis": [("installers", ["nsis-installer"])],
    "wix": [("installers", ["msi-installer"])],
    "install": [("linux", ["install-layout"]), ("package", PACKAGE)],
    "debian": [("package", PACKAGE)],
}
NEEDS_WINDOWS = ["windows-library", "windows-program", *INSTALLER_TESTS]
# The time limits that ctest gives these suites, kept on a mutant however fast the tree was.
SUITE_LIMITS = {"debian-build": 300, "debian-package": 60, "debian-reproducible": 600, "install-layout": 60}
WINE = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
# As the Windows tests' own runs have it: no .NET or Internet Explorer to offer, no menu builder.
WINE_OVERRIDES = "mscoree,mshtml,winemenubuilder.exe=d"
WINESERVER = shutil.which("wineserver64") or shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

FAILED_TEST = re.compile(rb"^\[  FAILED  \] ([\w/]+\.[\w/]+)", re.M)
STARTED_TEST = re.compile(rb"^\[ RUN      \] ([\w/]+\.[\w/]+)", re.M)
ENDED_TEST = re.compile(rb"^\[ {7}OK \] ([\w/]+\.[\w/]+)|^\[  SKIPPED \] ([\w/]+\.[\w/]+)", re.M)
COMPILER_ERROR = re.compile(rb"^(\S+:\d+:\d+: (?:fatal )?error: .*)$", re.M)


class BaseFails(Exception):
    """The unmutated tree fails to build or fails a suite: no verdict of this run could be trusted."""


def linux_suites(path):
    return (LIBRARY if path.startswith("telquar8/") else LINUX_RUN) + MEMCHECK


def sanitized_suites(path):
    """The gtest suites of the file, built with the sanitizers: memcheck has no place beside ASan."""
    return [SANITIZED + s for s in linux_suites(path) if s not in MEMCHECK]


def windows_suites(path):
    """The library's Windows tests, then, for what they missed, the program's, which run the library too (on a
    console, say, which the library's tests under Wine do not have)."""
    return ["windows-library", "windows-program"]


def plan(mutant):
    """The systems to build for a mutant, each with the suites that then run on it, in order."""
    kind = generator.kind_of(mutant.file)
    if kind != "c++":
        return KIND_PLAN[kind]
    platform = platform_of(mutant)
    return ([("linux", linux_suites(mutant.file)), ("sanitized", sanitized_suites(mutant.file))]
            if platform in ("linux", "both") else []) + (
        [("windows", windows_suites(mutant.file))] if platform in ("windows", "both") else [])


def platform_of(mutant):
    if mutant.file == "platform/windows/System.cpp":
        return "windows"
    if mutant.file.startswith("platform/posix/"):
        return "linux"
    return mutant.platform


def sources(files):
    if files:
        return [f for f in files]
    listed = subprocess.run(["git", "ls-files", *FOLDERS], cwd=ROOT, capture_output=True, text=True,
                            check=True).stdout.split()
    return [f for f in listed if generator.kind_of(f) is not None]


def current_mutants(files):
    return [m for path in files for m in generator.mutants_of(path, (ROOT / path).read_text())]


def run(command, cwd, timeout, env=None):
    """(exit status, output); the status is None when the time limit ended the command's process group."""
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=env, process_group=0)
    try:
        output = process.communicate(timeout=timeout)[0]
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        return None, process.communicate()[0]
    return process.returncode, output


def failed_tests(output):
    """The gtest tests that a suite's output shows failed, in order; else the one it started and never
    ended (a crash or a time limit); else none that can be named."""
    names = list(dict.fromkeys(name.decode() for name in FAILED_TEST.findall(output)))
    if names:
        return names
    ended = {a or b for a, b in ENDED_TEST.findall(output)}
    started = [name for name in STARTED_TEST.findall(output) if name not in ended]
    return [started[-1].decode()] if started else []


def first_error(output):
    found = COMPILER_ERROR.search(output)
    text = found.group(1).decode(errors="replace") if found else "the build failed"
    return " ".join(re.sub(r"^\S*?/src/", "", text).split())[:200]  # the file as the tree names it


class Worker:
    """A scratch copy of the tree with a Linux build folder and, once needed, a Windows one."""

    def __init__(self, name, base, timeout, suites):
        self.folder = base / name
        self.suites = suites  # the suites that the run's files need, measured on the tree first
        self.src = self.folder / "src"
        self.build = self.folder / "build"
        self.windows = self.build / "windows"
        self.sanitized = self.folder / "build-sanitize"
        self.wine_prefix = self.build / "wine"
        self.clean_prefix = self.build / "wine-clean"
        self.timeout = timeout
        self.limits = {}  # suite: the time it may take on a mutant, from its time on the tree
        self.windows_ready = False
        self.sanitized_ready = False
        self.windows_suites = []
        self.current = None  # (path, original text) of the file now mutated in the copy

    def prepare(self):
        # A run that was cut off may have left a mutant's build behind a file that is whole again.
        marker = self.folder / "mutated"
        if marker.exists():
            stale = self.src / marker.read_text()
            if stale.exists():
                os.utime(stale)
            marker.unlink()
        files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                               cwd=ROOT, capture_output=True, check=True).stdout.split(b"\0")
        for name in filter(None, files):
            source = ROOT / os.fsdecode(name)
            target = self.src / os.fsdecode(name)
            if not source.is_file():
                continue
            if target.exists() and target.read_bytes() == source.read_bytes():
                shutil.copymode(source, target)
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, target)  # its mode, but a new time, so that the build sees the change
        self.configure(self.build)
        for suite in self.suites:
            if suite not in NEEDS_WINDOWS:
                self.measure(suite)
        if any(suite in NEEDS_WINDOWS for suite in self.suites):
            self.prepare_windows()

    def configure(self, folder, *options):
        self.build_base(["cmake", "-S", self.src, "-B", folder, "-G", "Ninja", "-DNOLVET_LTO=OFF",
                         "-DNOLVET_WERROR=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                         "-DCMAKE_LINK_DEPENDS_NO_SHARED=ON", "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1",
                         "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1", *options])
        self.build_base(["cmake", "--build", folder, "-j", "1"])

    def prepare_sanitized(self):
        """The sanitizer build of the copy, made and its suites checked on the tree at the first mutant
        that the plain suites miss; each mutant then rebuilds its one file there too."""
        if self.sanitized_ready:
            return
        self.configure(self.sanitized, "-DNOLVET_SANITIZE=ON")
        self.sanitized_ready = True
        for suite in [SANITIZED + s for s in self.suites if s in LINUX_RUN + LIBRARY]:
            self.measure(suite)

    def build_base(self, command, env=None):
        status, output = run(command, self.build.parent, 3600, env)
        if status != 0:
            raise BaseFails(f"the unmutated tree does not build in {self.folder}: {first_error(output)}")

    def prepare_windows(self):
        if self.windows_ready:
            return
        script = self.src / "tests/windows/build-windows.sh"
        # The signing certificate where the Linux build's installer tests look for it.
        self.build_base([script, self.src, self.windows, "-DNOLVET_WERROR=OFF"],
                        dict(os.environ, NOLVET_TEST_SIGNING=str(self.build / "windows-signing")))
        self.start_wine()
        # The prefix as a fresh start leaves it: an installer suite on a mutant starts from a copy of it, so
        # that what a mutant's installer leaves behind never meets a later mutant or the tree.
        subprocess.run([self.src / "tests/windows/wine-prefix.sh", "stop", WINE, WINESERVER, self.wine_prefix])
        shutil.rmtree(self.clean_prefix, ignore_errors=True)
        shutil.copytree(self.wine_prefix, self.clean_prefix, symlinks=True)
        self.start_wine()
        self.windows_ready = True
        # A tree without the library's Windows tests (an older one, measured for comparison) has the one suite.
        self.windows_suites = ["windows-program", *INSTALLER_TESTS]
        if (self.windows / "telquar8_windows_tests.exe").exists():
            self.windows_suites.insert(0, "windows-library")
        for suite in self.windows_suites:
            if suite in self.suites or suite in ("windows-library", "windows-program"):
                self.measure(suite)

    def start_wine(self):
        subprocess.run([self.src / "tests/windows/wine-prefix.sh", "start", WINE, WINESERVER, self.wine_prefix],
                       check=True)

    def fresh_prefix(self):
        subprocess.run([self.src / "tests/windows/wine-prefix.sh", "stop", WINE, WINESERVER, self.wine_prefix])
        shutil.rmtree(self.wine_prefix, ignore_errors=True)
        shutil.copytree(self.clean_prefix, self.wine_prefix, symlinks=True)
        self.start_wine()

    def measure(self, suite):
        """Runs a suite on the tree itself, which it must pass; on a mutant it may take five times as long."""
        self.limits[suite] = self.timeout * 20
        began = time.time()
        failed = self.test(suite)
        if failed is not None:
            raise BaseFails(f"the suite {suite} fails on the unmutated tree in {self.folder}: "
                            f"{', '.join(failed) or 'no test named'}")
        self.limits[suite] = max(self.timeout, SUITE_LIMITS.get(suite, 0), 5 * (time.time() - began))

    def stop(self):
        if self.windows_ready:
            subprocess.run([self.src / "tests/windows/wine-prefix.sh", "stop", WINE, WINESERVER, self.wine_prefix])
        self.restore()

    def restore(self):
        if self.current is not None:
            path, text = self.current
            (self.src / path).write_text(text)
            self.current = None
            (self.folder / "mutated").unlink(missing_ok=True)

    def place(self, mutant, text):
        if self.current is not None and self.current[0] != mutant.file:
            self.restore()
        target = self.src / mutant.file
        if self.current is None:
            self.current = (mutant.file, target.read_text())
            (self.folder / "mutated").write_text(mutant.file)
        target.write_text(text)
        # A rewrite within the timestamp's granularity of the last build would go unseen.
        later = max(time.time(), target.stat().st_mtime) + 0.01
        os.utime(target, (later, later))

    def test(self, suite, only=(), without=()):
        """None when the suite passes; else the tests that failed (the suite's name where it has no
        tests of its own, an empty list where none can be named). `only` and `without` choose tests."""
        env, check = None, None
        if suite in MEMCHECK:
            command = [self.src / "tests/memcheck/memcheck.sh", self.build / "nolvet", self.build / "absent/nolvet",
                       self.src / "tests/support/private-dev.sh", suite.split("-")[1]]
            status, output = run(command, self.build, self.limits[suite])
            return None if status == 0 else [suite]
        if suite in ("install-layout", *PACKAGE):
            packages = self.folder / "packages"
            if suite == "debian-build":
                shutil.rmtree(packages, ignore_errors=True)
                # The copy is not a git tree of its own: the one around build-mutate/ must not be taken for it.
                command = ["env", f"GIT_CEILING_DIRECTORIES={self.folder}", self.src / "scripts/build-package.sh",
                           packages]
            elif suite == "debian-reproducible":  # as install.ReproduciblePackage: a nocheck build, the same bytes
                command = ["env", f"GIT_CEILING_DIRECTORIES={self.folder}", self.src / "tests/install/reproducible-test.sh",
                           self.src, packages, "*.deb", "@TREE@/tests/install/nocheck-package.sh", "@OUT@"]
            elif suite == "debian-package":
                command = [self.src / "tests/install/package-test.sh", self.build, packages]
            else:
                command = [self.src / "tests/install/install-test.sh", self.build]
            status, output = run(command, self.build, self.limits[suite])
            return None if status == 0 else [suite]
        excluded = [WINDOWS_PROGRAM_FILTER[1:]] if suite == "windows-program" else []
        excluded += without
        chosen = ":".join(only) + (f"-{':'.join(excluded)}" if excluded else "")
        # Tests run one by one are each judged; a whole suite stops at its first failure.
        options = ([] if only else ["--gtest_fail_fast"]) + ([f"--gtest_filter={chosen}"] if chosen else [])
        if suite in INSTALLER_TESTS and not only:
            options.append(f"--gtest_filter={INSTALLER_TESTS[suite]}")
        if suite in INSTALLER_TESTS:
            self.fresh_prefix()
        if suite.startswith("windows-") or suite in INSTALLER_TESTS:
            env = dict(os.environ, WINEPREFIX=str(self.wine_prefix), WINEDEBUG="-all", WINEDLLOVERRIDES=WINE_OVERRIDES)
        if suite.startswith(SANITIZED):
            env = dict(os.environ, **SANITIZER_ENV)
            command, folder = [self.sanitized / suite[len(SANITIZED):]], self.sanitized
        elif suite == "windows-library":
            # Wine ends a program that crashed with status 0, so the suite's own last line decides.
            command, folder, check = [WINE, self.windows / "telquar8_windows_tests.exe"], self.windows, b"[  PASSED  ]"
        elif suite == "windows-program":
            command, folder = [self.build / "nolvet_windows_tests"], self.build
        elif suite in INSTALLER_TESTS:
            command, folder = [self.build / "nolvet_windows_installer_tests"], self.build
        else:
            command, folder = [self.build / suite], self.build
        status, output = run(command + options, folder, self.limits[suite], env)
        if status == 0 and b"[  FAILED  ]" not in output and (check is None or check in output):
            return None
        return failed_tests(output)

    def compile(self, platform):
        """None when the mutant builds; else the compiler's first error."""
        if platform == "package":
            return None
        if platform in ("linux", "sanitized"):
            folder = self.build if platform == "linux" else self.sanitized
            command = ["cmake", "--build", folder, "-j", "1"]
        elif platform == "installers":
            command = ["sh", "-c", f'cmake --build "$0" --target nolvet_installer nolvet_msi -j 1 && "$1" "$0"',
                       self.windows, self.src / "tests/windows/variant-installers.sh"]
            folder = self.windows
        else:
            command, folder = ["cmake", "--build", self.windows, "--target", "nolvet", "telquar8",
                               "telquar8_windows_tests", "-j", "1"], self.windows
        status, output = run(command, folder, 600, dict(os.environ, LC_ALL="C"))
        if status is None:
            raise RuntimeError(f"the build of a mutant took more than 600 s in {self.folder}")
        return None if status == 0 else first_error(output)

    def judge(self, mutant, text, without):
        """('uncompilable', error), ('failed', (suite, tests)) or ('survived', ''); the tests in `without`
        (suite: names) are left out, and a suite whose own name is among them too."""
        self.place(mutant, text)
        for system, names in plan(mutant):
            # The sanitizer and Windows builds are made and checked on the tree, then given the mutant.
            if system in ("windows", "installers") and not self.windows_ready:
                self.restore()
                self.prepare_windows()
                self.place(mutant, text)
            if system == "sanitized" and not self.sanitized_ready:
                self.restore()
                self.prepare_sanitized()
                self.place(mutant, text)
            error = self.compile(system)
            if error is not None:
                return "uncompilable", error
            if system == "windows":  # the copies beside the stand-in libraries and logs too
                for copy in self.windows.glob("*/nolvet.exe"):
                    shutil.copy2(self.windows / "nolvet.exe", copy)
                subprocess.run([self.src / "tests/windows/log-refusing-copy.sh", self.windows], check=True)
                subprocess.run([self.src / "tests/windows/unbuffered-copy.sh", self.windows], check=True)
            for suite in names:
                if suite in without.get(suite, ()) or (suite in NEEDS_WINDOWS and suite not in self.windows_suites):
                    continue
                failed = self.test(suite, without=without.get(suite, ()))
                if failed is not None:
                    return "failed", (suite, failed or [suite])
        return "survived", ""


class Base(Worker):
    """The copy that is never mutated: it runs again, one at a time, the tests that failed on a mutant."""

    def __init__(self, base, timeout, suites):
        super().__init__("base", base, timeout, suites)
        self.lock = threading.Lock()
        self.failing = {}  # suite: the tests seen failing here

    def known_failures(self):
        with self.lock:
            return {suite: set(tests) for suite, tests in self.failing.items()}

    def shares(self, suite, tests):
        """The tests, of those given, that fail on the tree too (now or earlier in this run)."""
        with self.lock:
            if suite in NEEDS_WINDOWS:
                self.prepare_windows()
            if suite.startswith(SANITIZED):
                self.prepare_sanitized()
            seen = self.failing.setdefault(suite, set())
            unknown = [t for t in tests if t not in seen]
            if unknown == [suite]:
                if self.test(suite) is not None:
                    seen.add(suite)
            elif unknown:
                failed = self.test(suite, only=unknown)
                seen.update(t for t in unknown if failed is not None and (t in failed or not failed))
            return [t for t in tests if t in seen]


def settle(worker, base, mutant, text):
    """The mutant's measured status and what decided it: a kill is a failure that happens twice on the
    mutant and not on the base; a mutant whose failures the base shares, or that do not happen again, is
    run again without them, ATTEMPTS times at most; then it is 'unsettled' and has no verdict."""
    without = base.known_failures()
    seen = {}
    for _ in range(ATTEMPTS):
        status, detail = worker.judge(mutant, text, without)
        if status != "failed":
            return status, detail
        suite, tests = detail
        again = []
        for name in tests:
            seen[(suite, name)] = seen.get((suite, name), 0) + 1
            if seen[(suite, name)] < 2:
                alone = worker.test(suite) if name == suite else worker.test(suite, only=[name])
                if alone is not None and (name == suite or name in alone or not alone):
                    seen[(suite, name)] += 1
            if seen[(suite, name)] >= 2:
                again.append(name)
        shared = set(base.shares(suite, again)) if again else set()
        killers = [name for name in again if name not in shared]
        if killers:
            return "killed", suite if killers == [suite] else f"{suite}:{','.join(killers)}"
        if shared:
            without.setdefault(suite, set()).update(shared)
    return "unsettled", ""


def read_equivalents():
    """{id: its line's place, change and reason}."""
    reasons = {}
    if EQUIVALENT.exists():
        for line in EQUIVALENT.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                ident, _, rest = line.partition(" ")
                reasons[ident] = rest.strip()
    return reasons


def read_results(path=RESULTS):
    """{id: row}: each row a dict of COLUMNS."""
    results = {}
    if path.exists():
        lines = path.read_text().splitlines()
        for line in lines[1:]:
            fields = line.split("\t")
            if len(fields) == len(COLUMNS) and fields[1] in MEASURED:
                results[fields[0]] = dict(zip(COLUMNS, fields))
    return results


def row_of(mutant, status, by):
    return {"id": mutant.id, "status": status, "place": f"{mutant.file}:{mutant.line}", "change": mutant.change,
            "platform": platform_of(mutant), "by": by}


def place_key(row):
    path, line = row["place"].rsplit(":", 1)
    return path, int(line), row["change"]


def write_results(rows, path=RESULTS):
    ordered = sorted(rows.values(), key=place_key)
    path.write_text("\t".join(COLUMNS) + "\n" + "".join("\t".join(r[c] for c in COLUMNS) + "\n" for r in ordered))


def bookkeeping(current, recorded, equivalents):
    """What the records say of the current mutants: {id: verdict} ('killed', 'survived', 'equivalent',
    'uncompilable' or 'unmeasured'), the recorded ids that no current mutant has, the equivalence entries
    that match none, and those that a measurement contradicts (a kill, or a mutant that does not compile)."""
    known = {m.id for m in current}
    verdicts = {}
    for mutant in current:
        row = recorded.get(mutant.id)
        status = row["status"] if row else "unmeasured"
        verdicts[mutant.id] = "equivalent" if status == "survived" and mutant.id in equivalents else status
    stale_rows = sorted(i for i in recorded if i not in known)
    stale_equivalents = sorted(i for i in equivalents if i not in known)
    contradicted = sorted(i for i in equivalents if i in recorded and recorded[i]["status"] != "survived")
    return verdicts, stale_rows, stale_equivalents, contradicted


def report(files, restricted):
    """Prints the score of the current mutants (of `files`, or of the whole tree) by the recorded verdicts,
    each survivor that equivalent.txt does not answer and each mutant without a verdict; warns of the
    records that match no current mutant, and drops the rows of code that is gone. 1 while a survivor is
    unanswered or a mutant is unmeasured."""
    everything = current_mutants(sources([]))
    recorded = read_results()
    equivalents = read_equivalents()
    verdicts, stale_rows, stale_equivalents, contradicted = bookkeeping(everything, recorded, equivalents)
    if stale_rows:
        for ident in stale_rows:
            del recorded[ident]
        write_results(recorded)
        print(f"mutate: dropped {len(stale_rows)} rows of results.tsv whose code is gone")
    for ident in stale_equivalents:
        print(f"warning: equivalent.txt names no current mutant: {ident} {equivalents[ident]}")
    for ident in contradicted:
        row = recorded[ident]
        print(f"warning: equivalent.txt lists a mutant measured {row['status']}: {ident} {row['place']} "
              f"{row['change']} ({row['by']})")
    scope = [m for m in everything if m.file in set(files)] if restricted else everything
    totals = {}
    for mutant in sorted(scope, key=lambda m: (m.file, m.line)):
        verdict = verdicts[mutant.id]
        totals[verdict] = totals.get(verdict, 0) + 1
        if verdict in ("survived", "unmeasured"):
            label = "unanswered" if verdict == "survived" else "unmeasured"
            print(f"{label} {mutant.id} {mutant.file}:{mutant.line} {mutant.change}")
    answered = totals.get("killed", 0) + totals.get("survived", 0)
    print(f"mutate: {len(scope)} current mutants of {len({m.file for m in scope})} files: "
          f"{totals.get('unmeasured', 0)} without a verdict, {totals.get('killed', 0)} killed, "
          f"{totals.get('survived', 0)} survived, {totals.get('equivalent', 0)} equivalent, "
          f"{totals.get('uncompilable', 0)} did not compile; score "
          f"{100.0 * totals.get('killed', 0) / answered if answered else 100.0:.1f}% of the measured "
          f"non-equivalent")
    return 1 if totals.get("survived", 0) or totals.get("unmeasured", 0) else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", nargs="*", default=[], help="sources to mutate, relative to the tree")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=10,
                        help="seconds a suite may take on a mutant at least; else five times its time on the tree")
    parser.add_argument("--sample", type=int, default=0, help="a random sample of this many mutants a file")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", default=str(ROOT / "build-mutate"))
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--report", action="store_true",
                        help="print the score of the current mutants by results.tsv and equivalent.txt, and stop")
    parser.add_argument("--resume", action="store_true",
                        help="keep the mutants killed or not compiled by the last run (build-mutate/log.txt)")
    parser.add_argument("--survivors", action="store_true",
                        help="only the mutants that survived the last run (results.tsv), judged again")
    parser.add_argument("--unmeasured", action="store_true", help="only the mutants that have no verdict")
    parser.add_argument("--equivalents", action="store_true",
                        help="only the mutants that equivalent.txt lists, judged again")
    parser.add_argument("--ids", nargs="*", default=[], help="only the mutants of these ids")
    args = parser.parse_args()

    files = sources(args.files)
    if args.report:
        return report(files, bool(args.files))
    everything = []
    for path in files:
        found = generator.mutants_of(path, (ROOT / path).read_text())
        if args.sample and len(found) > args.sample:
            found = sorted(random.Random(f"{args.seed}{path}").sample(found, args.sample), key=lambda m: m.start)
        everything += found
    equivalents = read_equivalents()
    previous = read_results()
    if args.survivors:
        everything = [m for m in everything
                      if m.id in previous and previous[m.id]["status"] == "survived" and m.id not in equivalents]
    if args.ids:
        everything = [m for m in everything if m.id in set(args.ids)]
    if args.equivalents:
        everything = [m for m in everything if m.id in equivalents]
    if args.unmeasured:
        everything = [m for m in everything if m.id not in previous]
    if args.list:
        for m in everything:
            print(f"{m.id} {m.file}:{m.line} [{platform_of(m)}] {m.operator}: {m.change}")
        print(f"mutate: {len(everything)} mutants of {len(files)} files")
        return 0
    base = Path(args.work)
    done = {}
    if args.resume and (base / "log.txt").exists():
        for line in (base / "log.txt").read_text().splitlines():
            status, ident, _, _, by = (line.split("\t") + [""] * 5)[:5]
            if status in ("killed", "uncompilable"):
                done[ident] = (status, by)

    base.mkdir(parents=True, exist_ok=True)
    if not args.resume:
        (base / "log.txt").unlink(missing_ok=True)
    planned = {suite for m in everything for _, suites in plan(m) for suite in suites}
    needed = [s for s in LINUX_RUN + LIBRARY + MEMCHECK + ["install-layout", *PACKAGE, *INSTALLER_TESTS]
              if s in planned]
    workers = [Worker(f"worker-{n}", base, args.timeout, needed) for n in range(args.jobs)]
    reference = Base(base, args.timeout, needed)
    started = time.time()
    print(f"mutate: {len(everything)} mutants of {len(files)} files, {args.jobs} workers", flush=True)
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs + 1) as pool:
            list(pool.map(Worker.prepare, [reference] + workers))
    except BaseFails as failure:
        print(f"mutate: stopped: {failure}", flush=True)
        return 2
    print(f"mutate: the unmutated tree builds and passes its suites, in {time.time() - started:.0f} s", flush=True)

    pending = queue.Queue()
    outcome = {}
    for mutant in everything:
        if mutant.id in done:
            outcome[mutant.id] = (mutant, *done[mutant.id])
        else:
            pending.put(mutant)
    lock = threading.Lock()
    stopped = []  # why the run stopped, when the base failed
    unsettled = []
    originals = {path: (ROOT / path).read_text() for path in files}

    def work(worker):
        try:
            while not stopped:
                try:
                    mutant = pending.get_nowait()
                except queue.Empty:
                    return
                began = time.time()
                try:
                    status, by = settle(worker, reference, mutant, mutant.apply(originals[mutant.file]))
                except BaseFails as failure:
                    stopped.append(str(failure))
                    return
                except Exception as failure:  # the worker's tree is unusable: the others go on
                    pending.put(mutant)
                    print(f"mutate: worker {worker.folder.name} stops: {failure}", flush=True)
                    return
                with lock:
                    if status == "unsettled":
                        unsettled.append(mutant)
                    else:
                        outcome[mutant.id] = (mutant, status, by)
                    with open(base / "log.txt", "a") as log:
                        log.write(f"{status}\t{mutant.id}\t{mutant.file}:{mutant.line}\t{mutant.change}\t{by}\t"
                                  f"{time.time() - began:.1f} s\n")
                    if len(outcome) % 25 == 0:
                        print(f"mutate: {len(outcome)}/{len(everything)} in {time.time() - started:.0f} s",
                              flush=True)
        finally:
            worker.stop()

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(work, workers))
    reference.stop()

    counts = {}
    for mutant, status, _ in outcome.values():
        counts[status] = counts.get(status, 0) + 1
    for m, status, _ in sorted(outcome.values(), key=lambda o: (o[0].file, o[0].line)):
        if status == "survived":
            print(f"survived{' ' if m.id not in equivalents else ' (equivalent) '}{m.id} {m.file}:{m.line} {m.change}")
    for m in unsettled:
        print(f"unsettled {m.id} {m.file}:{m.line} {m.change}: its failures did not happen again or the base shares them")
    for ident, (m, status, _) in outcome.items():
        before = previous.get(ident)
        if before is not None and before["status"] != status:
            print(f"changed  {ident} {m.file}:{m.line} {m.change}: {before['status']} -> {status}")
    known = {m.id for m in current_mutants(sources([]))}
    rows = {i: r for i, r in previous.items() if i in known}
    rows.update({i: row_of(m, s, by) for i, (m, s, by) in outcome.items()})
    write_results(rows)
    survived = sum(1 for m, s, _ in outcome.values() if s == "survived" and m.id not in equivalents)
    judged = counts.get("killed", 0) + survived
    print(f"mutate: this run: {counts.get('killed', 0)} killed, {survived} survived, "
          f"{counts.get('survived', 0) - survived} equivalent, {counts.get('uncompilable', 0)} did not compile, "
          f"{len(unsettled)} unsettled, {pending.qsize()} not run; score "
          f"{100.0 * counts.get('killed', 0) / judged if judged else 100.0:.1f}% of the non-equivalent mutants, "
          f"in {time.time() - started:.0f} s")
    if stopped:
        print(f"mutate: stopped: {stopped[0]}", flush=True)
        return 2
    return report(files, bool(args.files))


if __name__ == "__main__":
    sys.exit(main())
