#!/usr/bin/env python3
"""mutate.py: mutation testing of nolvet and libtelquar8 (make mutate).

Every mutant that mutants.py makes of the product's sources is built in a scratch copy of the tree and run
against the suites that cover its file; a mutant that no suite notices survives. Each worker owns a copy
and its build folders, so a mutant costs the rebuild of its one file and the run of the fast suites.
Windows code (platform/windows/System.cpp, the library's `_WIN32` branches) is built with MinGW-w64 and run under
Wine. Survivors that cannot be told apart from the tree are listed in equivalent.txt with their reason.

  mutate.py [--files FILE...] [--jobs N] [--timeout SECONDS] [--sample N] [--list]
"""

import argparse
import concurrent.futures
import os
import queue
import random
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
FOLDERS = ["main", "page", "platform", "support", "telquar8"]
HERE = Path(__file__).resolve().parent
EQUIVALENT = HERE / "equivalent.txt"
RESULTS = HERE / "results.tsv"

# The suites that cover each file: the fast gtest binaries of the Linux build, then the real program under
# memcheck (a second or two, and only for what the fast suites missed: it sees an uninitialised value
# reach a system call), and under Wine the library's tests and the Windows program's tests. Slow suites
# (web servers, packages) are left to make test.
LINUX_RUN = ["nolvet_tests", "nolvet_e2e_tests"]
LIBRARY = ["telquar8_tests"]
MEMCHECK = ["memcheck-clean", "memcheck-alone"]
WINDOWS_PROGRAM_FILTER = "-WindowsInstaller.*"
WINE = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver64") or shutil.which("wineserver") or "/usr/lib/wine/wineserver64"


def linux_suites(path):
    return (LIBRARY if path.startswith("telquar8/") else LINUX_RUN) + MEMCHECK


def windows_suites(path):
    return ["library"] if path.startswith("telquar8/") else ["library", "program"]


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
    return [f for f in listed if f.endswith((".cpp", ".h", ".c"))]


def run(command, cwd, timeout, env=None, passed=None):
    """True when the command ends with status 0 within the time limit (and, given `passed`, prints it
    and no failure); on time out its process group ends."""
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if passed else subprocess.DEVNULL,
                               stderr=subprocess.STDOUT if passed else subprocess.DEVNULL, env=env,
                               process_group=0)
    try:
        output = process.communicate(timeout=timeout)[0]
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return False
    if passed is not None and (passed not in output or b"[  FAILED  ]" in output):
        return False
    return process.returncode == 0


class Worker:
    """A scratch copy of the tree with a Linux build folder and, once needed, a Windows one."""

    def __init__(self, number, base, timeout):
        self.folder = base / f"worker-{number}"
        self.src = self.folder / "src"
        self.build = self.folder / "build"
        self.windows = self.build / "windows"
        self.wine_prefix = self.build / "wine"
        self.timeout = timeout
        self.limits = {}  # suite: the time it may take on a mutant, from its time on the tree
        self.windows_ready = False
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
        subprocess.run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja", "-DNOLVET_LTO=OFF",
                        "-DNOLVET_WERROR=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_LINK_DEPENDS_NO_SHARED=ON",
                        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", self.build, "-j", "1"], check=True, stdout=subprocess.DEVNULL)
        for suite in LINUX_RUN + LIBRARY + MEMCHECK:
            self.measure(suite, self.test_linux)

    def prepare_windows(self):
        if self.windows_ready:
            return
        script = self.src / "tests/windows/build-windows.sh"
        subprocess.run([script, self.src, self.windows, "-DNOLVET_WERROR=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([self.src / "tests/windows/wine-prefix.sh", "start", WINE, WINESERVER, self.wine_prefix],
                       check=True)
        self.windows_ready = True
        # A tree without the library's Windows tests (an older one, measured for comparison) has the one suite.
        self.windows_suites = ["program"]
        if (self.windows / "telquar8_windows_tests.exe").exists():
            self.windows_suites.insert(0, "library")
        for suite in self.windows_suites:
            self.measure(suite, self.test_windows)

    def measure(self, suite, test):
        """Runs a suite on the tree itself, which it must pass; on a mutant it may take five times as long."""
        self.limits[suite] = self.timeout * 20
        began = time.time()
        if not test(suite):
            raise SystemExit(f"mutate: the suite {suite} fails on the unmutated tree in {self.build}")
        self.limits[suite] = max(self.timeout, 5 * (time.time() - began))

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

    def test_linux(self, suite):
        if suite in MEMCHECK:
            return run([self.src / "tests/memcheck/memcheck.sh", self.build / "nolvet", self.build / "absent/nolvet",
                        self.src / "tests/support/private-dev.sh", suite.split("-")[1]], self.build,
                       self.limits[suite])
        return run([self.build / suite, "--gtest_fail_fast", "--gtest_brief=1"], self.build, self.limits[suite])

    def test_windows(self, suite):
        env = dict(os.environ, WINEPREFIX=str(self.wine_prefix), WINEDEBUG="-all")
        if suite == "library":
            # Wine ends a program that crashed with status 0, so the suite's own last line decides.
            command = [WINE, self.windows / "telquar8_windows_tests.exe", "--gtest_fail_fast", "--gtest_brief=1"]
            return run(command, self.windows, self.limits[suite], env, passed=b"[  PASSED  ]")
        return run([self.build / "nolvet_windows_tests", "--gtest_fail_fast",
                    f"--gtest_filter={WINDOWS_PROGRAM_FILTER}"], self.build, self.limits[suite], env)

    def judge(self, mutant, text):
        """'killed', 'survived' or 'uncompilable'."""
        self.place(mutant, text)
        platform = platform_of(mutant)
        if platform in ("linux", "both"):
            if not run(["cmake", "--build", self.build, "-j", "1"], self.build, 600):
                return "uncompilable"
            for suite in linux_suites(mutant.file):
                if not self.test_linux(suite):
                    return "killed"
            if platform == "linux":
                return "survived"
        if not self.windows_ready:  # made and checked on the tree itself, then the mutant goes back in
            self.restore()
            self.prepare_windows()
            self.place(mutant, text)
        if not run(["cmake", "--build", self.windows, "--target", "nolvet", "telquar8", "telquar8_windows_tests",
                    "-j", "1"], self.windows, 600):
            return "uncompilable"
        shutil.copy2(self.windows / "nolvet.exe", self.windows / "without-date/nolvet.exe")
        for suite in windows_suites(mutant.file):
            if suite in self.windows_suites and not self.test_windows(suite):
                return "killed"
        return "survived"


def read_equivalents():
    reasons = {}
    if EQUIVALENT.exists():
        for line in EQUIVALENT.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                ident, _, rest = line.partition(" ")
                reasons[ident] = rest.strip()
    return reasons


def read_results():
    results = {}
    if RESULTS.exists():
        for line in RESULTS.read_text().splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) >= 5:
                results[fields[0]] = fields
    return results


def write_results(previous, measured, replaced_files):
    """Rows of the files measured whole are replaced, others updated by id."""
    kept = {k: v for k, v in previous.items() if v[2].split(":")[0] not in replaced_files}
    kept.update(measured)
    rows = sorted(kept.values(), key=lambda r: (r[2].split(":")[0], int(r[2].split(":")[1]), r[3]))
    RESULTS.write_text("id\tstatus\tplace\tchange\tplatform\n" + "".join("\t".join(r) + "\n" for r in rows))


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
                        help="print the score and the unanswered survivors that results.tsv records, and stop")
    parser.add_argument("--resume", action="store_true",
                        help="keep the mutants killed or not compiled by the last run (build-mutate/log.txt)")
    parser.add_argument("--survivors", action="store_true",
                        help="only the mutants that survived the last run (results.tsv), judged again")
    args = parser.parse_args()

    files = sources(args.files)
    everything = []
    for path in files:
        found = generator.mutants_of(path, (ROOT / path).read_text())
        if args.sample and len(found) > args.sample:
            found = sorted(random.Random(f"{args.seed}{path}").sample(found, args.sample), key=lambda m: m.start)
        everything += found
    if args.survivors:
        last = read_results()
        listed = read_equivalents()
        everything = [m for m in everything
                      if m.id in last and last[m.id][1] == "survived" and m.id not in listed]
    done = {}
    if args.resume and (Path(args.work) / "log.txt").exists():
        for line in (Path(args.work) / "log.txt").read_text().splitlines():
            status, ident = line.split()[:2]
            if status in ("killed", "uncompilable"):
                done[ident] = status
    if args.report:
        return report(read_equivalents())
    if args.list:
        for m in everything:
            print(f"{m.id} {m.file}:{m.line} [{platform_of(m)}] {m.change}")
        return 0

    equivalents = read_equivalents()
    base = Path(args.work)
    base.mkdir(parents=True, exist_ok=True)
    if not args.resume:
        (base / "log.txt").unlink(missing_ok=True)
    workers = [Worker(n, base, args.timeout) for n in range(args.jobs)]
    started = time.time()
    print(f"mutate: {len(everything)} mutants of {len(files)} files, {args.jobs} workers", flush=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(Worker.prepare, workers))

    pending = queue.Queue()
    outcome = {}
    for mutant in everything:
        if mutant.id in done:
            outcome[mutant.id] = (mutant, done[mutant.id])
        else:
            pending.put(mutant)
    lock = threading.Lock()
    originals = {path: (ROOT / path).read_text() for path in files}

    def work(worker):
        try:
            while True:
                try:
                    mutant = pending.get_nowait()
                except queue.Empty:
                    return
                began = time.time()
                try:
                    status = worker.judge(mutant, mutant.apply(originals[mutant.file]))
                except (Exception, SystemExit) as failure:  # the worker's tree is unusable: the others go on
                    pending.put(mutant)
                    print(f"mutate: worker {worker.folder.name} stops: {failure}", flush=True)
                    return
                if status == "survived" and mutant.id in equivalents:
                    status = "equivalent"
                with lock:
                    outcome[mutant.id] = (mutant, status)
                    with open(base / "log.txt", "a") as log:
                        log.write(f"{status} {mutant.id} {mutant.file}:{mutant.line} {mutant.change} "
                                  f"({time.time() - began:.1f} s)\n")
                    if len(outcome) % 25 == 0:
                        print(f"mutate: {len(outcome)}/{len(everything)} in {time.time() - started:.0f} s",
                              flush=True)
        finally:
            worker.stop()

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(work, workers))

    previous = read_results()
    counts = {}
    for mutant, status in outcome.values():
        counts[status] = counts.get(status, 0) + 1
    survivors = sorted((m for m, s in outcome.values() if s == "survived"), key=lambda m: (m.file, m.line))
    for m in survivors:
        print(f"survived {m.id} {m.file}:{m.line} {m.change}")
    for ident, (m, status) in outcome.items():
        before = previous.get(ident)
        if before is not None and before[1] != status:
            print(f"changed  {ident} {m.file}:{m.line} {m.change}: {before[1]} -> {status}")
    measured = {i: [i, s, f"{m.file}:{m.line}", m.change, platform_of(m)] for i, (m, s) in outcome.items()}
    whole = set() if args.sample or args.survivors else set(files)
    write_results(previous, measured, whole)
    judged = counts.get("killed", 0) + counts.get("survived", 0)
    score = 100.0 * counts.get("killed", 0) / judged if judged else 100.0
    print(f"mutate: this run: {counts.get('killed', 0)} killed, {counts.get('survived', 0)} survived, "
          f"{counts.get('equivalent', 0)} equivalent, {counts.get('uncompilable', 0)} did not compile; "
          f"score {score:.1f}% of the non-equivalent mutants, in {time.time() - started:.0f} s")
    return report(read_equivalents())


def report(equivalents):
    """The score over every mutant results.tsv holds, equivalent.txt read as it is now; 1 while a survivor
    is unanswered."""
    recorded = read_results()
    for ident in list(recorded):
        if recorded[ident][1] == "survived" and ident in equivalents:
            recorded[ident][1] = "equivalent"
    totals = {}
    for row in recorded.values():
        totals[row[1]] = totals.get(row[1], 0) + 1
    answered = totals.get("killed", 0) + totals.get("survived", 0)
    for row in sorted(recorded.values(), key=lambda r: (r[2].split(":")[0], int(r[2].split(":")[1]))):
        if row[1] == "survived":
            print(f"unanswered {row[0]} {row[2]} {row[3]}")
    print(f"mutate: recorded over {len({r[2].split(':')[0] for r in recorded.values()})} files: "
          f"{totals.get('killed', 0)} killed, {totals.get('survived', 0)} survived, "
          f"{totals.get('equivalent', 0)} equivalent, {totals.get('uncompilable', 0)} did not compile; score "
          f"{100.0 * totals.get('killed', 0) / answered if answered else 100.0:.1f}% of the non-equivalent")
    return 1 if totals.get("survived", 0) else 0


if __name__ == "__main__":
    sys.exit(main())
