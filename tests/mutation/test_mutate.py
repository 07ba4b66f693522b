#!/usr/bin/env python3
"""test_mutate.py: the mutation runner's own bookkeeping and the generator's operators, without a build."""

import sys
import tempfile
import types
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))
import mutants as generator  # noqa: E402
import mutate  # noqa: E402

SOURCE = """int Pick(int a, int b) {
  if (a < b) return a;
  return b;
}
"""


def changes(source):
    return {m.change for m in generator.mutants_of("x.cpp", source)}


class Bookkeeping(unittest.TestCase):
    def test_a_changed_line_has_no_verdict_and_its_old_rows_are_dropped(self):
        before = generator.mutants_of("x.cpp", SOURCE)
        recorded = {m.id: mutate.row_of(m, "killed", "t:A.B") for m in before}
        with tempfile.TemporaryDirectory() as folder:  # the rows survive their file's round trip
            path = Path(folder) / "results.tsv"
            mutate.write_results(recorded, path)
            self.assertEqual(mutate.read_results(path), recorded)
        after = generator.mutants_of("x.cpp", SOURCE.replace("a < b", "b > a"))
        verdicts, stale_rows, _, _ = mutate.bookkeeping(after, recorded, {})
        changed = {m.id for m in after if m.line == 2}
        self.assertTrue(changed)
        self.assertEqual({i for i, v in verdicts.items() if v == "unmeasured"}, changed)
        self.assertTrue(all(verdicts[m.id] == "killed" for m in after if m.line != 2))
        self.assertEqual(set(stale_rows), {m.id for m in before if m.line == 2})

    def test_equivalence_comes_from_the_list_alone(self):
        current = generator.mutants_of("x.cpp", SOURCE)
        survived, killed, uncompiled = current[:3]
        recorded = {survived.id: mutate.row_of(survived, "survived", ""),
                    killed.id: mutate.row_of(killed, "killed", "t:A.B"),
                    uncompiled.id: mutate.row_of(uncompiled, "uncompilable", "error")}
        for listed, want in (({}, "survived"), ({survived.id: "why"}, "equivalent")):
            verdicts, _, _, _ = mutate.bookkeeping(current, recorded, listed)
            self.assertEqual(verdicts[survived.id], want)
        listed = {survived.id: "", killed.id: "", uncompiled.id: "", "0000000000": "gone"}
        verdicts, _, stale, contradicted = mutate.bookkeeping(current, recorded, listed)
        self.assertEqual((verdicts[killed.id], verdicts[uncompiled.id]), ("killed", "uncompilable"))
        self.assertEqual(stale, ["0000000000"])
        self.assertEqual(contradicted, sorted([killed.id, uncompiled.id]))


class FailedTests(unittest.TestCase):
    def test_names_what_failed_else_what_never_ended(self):
        cases = [
            (b"[ RUN      ] A.B\n[  FAILED  ] A.B (3 ms)\n[  FAILED  ] 1 test, listed below:\n"
             b"[  FAILED  ] A.B\n", ["A.B"]),
            (b"[  FAILED  ] P/S.T/2, where GetParam() = 4 (0 ms)\n", ["P/S.T/2"]),
            (b"[ RUN      ] A.B\n[       OK ] A.B (1 ms)\n[ RUN      ] A.C\nSegmentation fault\n", ["A.C"]),
            (b"memcheck: exit status 99\n", []),
        ]
        for output, want in cases:
            self.assertEqual(mutate.failed_tests(output), want, output)

    def test_a_build_failure_keeps_its_first_error_by_the_trees_own_path(self):
        output = (b"[1/2] Building CXX object x.o\n/tmp/build-mutate/worker-3/src/page/Page.cpp:9:4: error: no match\n"
                  b"/tmp/build-mutate/worker-3/src/page/Page.cpp:12:1: error: later\n")
        self.assertEqual(mutate.first_error(output), "page/Page.cpp:9:4: error: no match")


class FakeWorker:
    """Fails the mutant's suite on the tests of each run in turn; a test run alone fails when `alone` says."""

    def __init__(self, runs, alone):
        self.runs, self.alone, self.withheld = list(runs), alone, []

    def judge(self, mutant, text, without):
        self.withheld.append({s: set(t) for s, t in without.items()})
        failing = self.runs.pop(0)
        return ("failed", ("suite", failing)) if failing else ("survived", "")

    def test(self, suite, only=(), without=()):
        return list(only) if self.alone.get(only[0] if only else suite) else None


class FakeBase:
    def __init__(self, failing):
        self.shared = failing

    def known_failures(self):
        return {}

    def shares(self, suite, tests):
        return [t for t in tests if t in self.shared]


class Settle(unittest.TestCase):
    def test_a_kill_happens_twice_and_not_on_the_base(self):
        cases = [  # the runs' failing tests, which fail again alone, which fail on the base: verdict, withheld
            ([["A.B"]], {"A.B": True}, [], ("killed", "suite:A.B"), [{}]),
            ([["A.B"], ["A.B"]], {}, [], ("killed", "suite:A.B"), [{}, {}]),
            ([["A.B"], []], {}, [], ("survived", ""), [{}, {}]),
            ([["F.T"], ["A.B"]], {"F.T": True, "A.B": True}, ["F.T"], ("killed", "suite:A.B"),
             [{}, {"suite": {"F.T"}}]),
            ([["F.T"]] * 3, {"F.T": True}, ["F.T"], ("unsettled", ""), None),
        ]
        for runs, alone, shared, want, withheld in cases:
            worker = FakeWorker(runs, alone)
            self.assertEqual(mutate.settle(worker, FakeBase(shared), None, ""), want, runs)
            if withheld is not None:
                self.assertEqual(worker.withheld, withheld, runs)


class StagedWorker(mutate.Worker):
    """A worker without a copy: it records each build it is asked for and each suite it runs, and fails the
    suites named in `failing`."""

    def __init__(self, failing=()):
        super().__init__("worker-0", Path("/nowhere"), 10, [])
        self.failing, self.steps = set(failing), []

    def place(self, mutant, text):
        pass

    def restore(self):
        pass

    def prepare_sanitized(self):
        self.steps.append("prepare sanitized")
        self.sanitized_ready = True

    def prepare_windows(self):
        self.steps.append("prepare windows")
        self.windows_ready, self.windows_suites = True, ["windows-library", "windows-program"]

    def compile(self, platform):
        self.steps.append(f"build {platform}")

    def test(self, suite, only=(), without=()):
        self.steps.append(suite)
        return ["A.B"] if suite in self.failing else None


class Stages(unittest.TestCase):
    def test_the_sanitizer_build_runs_what_the_plain_suites_and_memcheck_missed(self):
        library = ["build linux", "telquar8_tests", "memcheck-clean", "memcheck-alone", "prepare sanitized",
                   "build sanitized", "sanitized-telquar8_tests"]
        cases = [  # the file, its platform, the suites that fail: the steps taken, the verdict
            ("telquar8/text.cpp", "linux", [], library, ("survived", "")),
            ("telquar8/text.cpp", "linux", ["sanitized-telquar8_tests"], library,
             ("failed", ("sanitized-telquar8_tests", ["A.B"]))),
            ("telquar8/text.cpp", "linux", ["telquar8_tests"], ["build linux", "telquar8_tests"],
             ("failed", ("telquar8_tests", ["A.B"]))),
            ("platform/Text.cpp", "both", [],
             ["build linux", "nolvet_tests", "nolvet_e2e_tests", "memcheck-clean", "memcheck-alone",
              "prepare sanitized", "build sanitized", "sanitized-nolvet_tests", "sanitized-nolvet_e2e_tests",
              "prepare windows", "build windows", "windows-library", "windows-program"], ("survived", "")),
            ("platform/windows/System.cpp", "both", [],
             ["prepare windows", "build windows", "windows-library", "windows-program"], ("survived", "")),
        ]
        for path, platform, failing, steps, verdict in cases:
            worker = StagedWorker(failing)
            with mock.patch.object(mutate.shutil, "copy2"), mock.patch.object(mutate.subprocess, "run"):
                got = worker.judge(types.SimpleNamespace(file=path, platform=platform), "", {})
            self.assertEqual((worker.steps, got), (steps, verdict), (path, failing))

    def test_a_sanitized_suite_runs_from_the_sanitizer_build_with_the_presets_options(self):
        worker = mutate.Worker("worker-0", Path("/nowhere"), 10, [])
        worker.limits["sanitized-telquar8_tests"] = 10
        with mock.patch.object(mutate, "run", return_value=(0, b"[  PASSED  ] 1 test.\n")) as ran:
            self.assertIsNone(worker.test("sanitized-telquar8_tests"))
        command, folder, _, env = ran.call_args.args
        self.assertEqual((command[0], folder), (worker.sanitized / "telquar8_tests", worker.sanitized))
        self.assertIn("detect_leaks=1", env["ASAN_OPTIONS"])


class Operators(unittest.TestCase):
    def test_each_operator_makes_its_change(self):
        cases = [  # a source, changes it must make, changes it must not make
            ('void F() { Put("ab", \'x\'); }', {'"ab" -> ""', "'x' -> 'y'", "arguments 1 and 2 of Put swapped",
                                               "argument 2 of Put dropped"}, set()),
            ("int F() { return 64; }", {"64 -> 0", "64 -> 128", "64 -> -64", "64 -> 65", "return deleted"}, set()),
            ("double F() { return 0.5; }", {"0.5 -> 0.0", "0.5 -> -0.5"}, set()),
            ("void F(int& a) { a = G(1); a += 2; }", {"assignment to a deleted", "result of G replaced by {}"},
             {"result of F replaced by {}", "arguments 1 and 2 of F swapped"}),
            ("void F() { int a = 1; char buffer[8]; }", set(), {"assignment to a deleted", "8 -> 0"}),
            ("int F(int a) { return a - 2; }", {"'-' -> '+'"}, {"2 -> -2"}),
            ("void F() { for (;;) { if (G()) break; continue; } }", {"break deleted", "continue deleted"},
             {"result of G replaced by {}"}),
            ("int F(bool c) { return c ? 1 : 2; }", {"?: branches swapped"}, set()),
            ('static_assert(sizeof(int) == 4, "int");\nextern "C" int F();', set(), {'"int" -> ""', '"C" -> ""'}),
        ]
        for source, made, unmade in cases:
            found = changes(source)
            self.assertLessEqual(made, found, source)
            self.assertFalse(unmade & found, source)

    def test_a_change_is_placed_as_named(self):
        cases = [
            ("int F(bool c) { return c ? 1 : G(2, 3); }", "?: branches swapped",
             "int F(bool c) { return c ? G(2, 3) : 1; }"),
            ("void F() { H(1, 2, 3); }", "arguments 2 and 3 of H swapped", "void F() { H(1, 3, 2); }"),
            ("void F() { H(1, 2, 3); }", "argument 3 of H dropped", "void F() { H(1, 2); }"),
            ("void F(int* p) { *p = 1; }", "assignment to *p deleted", "void F(int* p) { ; }"),
            ("int F() { return -2; }", "2 -> -2", "int F() { return -(-2); }"),
        ]
        for source, change, want in cases:
            mutant = next(m for m in generator.mutants_of("x.cpp", source) if m.change == change)
            self.assertEqual(mutant.apply(source), want)


class OtherSources(unittest.TestCase):
    def test_each_kind_makes_its_faults(self):
        cases = [  # a file, its text, changes it must make, changes it must not make
            ("x.mc", "MessageId=1\nSeverity=Error\nSymbolicName=A\nLanguage=English\n%1%0\n.\n",
             {"MessageId=1 deleted", "'1' -> '2'", "'Error' -> 'Informational'", "'%0' -> ''", "'%1' -> '%1 '"},
             {"'1' -> '0'", "SymbolicName=A deleted"}),
            ("x.rc.in", '1 ICON "a.ico"\nFILETYPE VFT_APP\n      VALUE "CompanyName", "None"\n',
             {'1 ICON "a.ico" deleted', "'VFT_APP' -> 'VFT_DLL'", "'None' -> ''"}, set()),
            ("x.manifest", '<!-- <supportedOS Id="a"/> -->\n  <requestedExecutionLevel level="asInvoker"/>\n'
             '  <supportedOS Id="b"/>\n', {"'asInvoker' -> 'requireAdministrator'", '<supportedOS Id="b"/> deleted'},
             {'<!-- <supportedOS Id="a"/> --> deleted'}),
            ("x.nsi.in", '; Delete "a"\n  Delete /REBOOTOK "$INSTDIR\\a"\n'
             '  !insertmacro _Value types HKLM "${KEY}" "TypesSupported" DWORD "7"\n',
             {'Delete /REBOOTOK "$INSTDIR\\a" deleted', "'/REBOOTOK' -> ''", "'HKLM' -> 'HKCU'", "'7' -> '8'",
              "'DWORD' -> 'Str'"}, {'; Delete "a" deleted'}),
            ("x.wxs.in", '  <RegistryValue Root="HKLM" Key="K"\n      Name="N" Type="integer" Value="7"/>\n',
             {'<RegistryValue Root="HKLM" Key="K" deleted', "'integer' -> 'string'", "'7' -> '6'"}, set()),
            ("cmake/Install.cmake", "install(FILES a b\n        DESTINATION doc)\n",
             {"install(FILES a b deleted", "' b' -> ''", "DESTINATION one folder down"}, set()),
            ("debian/rules", "# X = 1\nX += -fa\n\noverride_dh_auto_configure:\n\tdh_auto_configure -- -DA=1\n",
             {"X += -fa deleted", "override_dh_auto_configure: deleted", "' -DA=1' -> ''"}, {"# X = 1 deleted"}),
            ("cmake/Other.cmake", "install(FILES a DESTINATION b)\n", set(), {"install(FILES a DESTINATION b) deleted"}),
        ]
        for path, source, made, unmade in cases:
            found = {m.change for m in generator.mutants_of(path, source)}
            self.assertLessEqual(made, found, path)
            self.assertFalse(unmade & found, path)

    def test_a_deletion_takes_its_whole_unit(self):
        cases = [
            ("x.mc", "MessageId=1\nLanguage=English\n%1%0\n.\n\nMessageId=2\n", "MessageId=1 deleted",
             "MessageId=2\n"),
            ("x.wxs.in", "<A>\n  <File Id=\"a\"\n        Name=\"a\"/>\n</A>\n", '<File Id="a" deleted', "<A>\n</A>\n"),
            ("cmake/Install.cmake", "install(FILES a\n  DESTINATION b)\nx()\n", "install(FILES a deleted", "x()\n"),
            ("debian/rules", "override_dh_x:\nifeq (,$(A))\n\tb\nendif\n\nc:\n", "override_dh_x: deleted", "\nc:\n"),
        ]
        for path, source, change, want in cases:
            mutant = next(m for m in generator.mutants_of(path, source) if m.change == change)
            self.assertEqual(mutant.apply(source), want, path)

    def test_each_kind_runs_the_suites_that_cover_it(self):
        cases = [  # a file: the systems built and the suites run, in order
            ("main/nolvet_events.mc", [("windows", ["windows-program"])]),
            ("telquar8/telquar8.rc.in", [("windows", ["windows-program"])]),
            ("cmake/nolvet.nsi.in", [("installers", ["nsis-installer"])]),
            ("cmake/nolvet.wxs.in", [("installers", ["msi-installer"])]),
            ("cmake/Install.cmake", [("linux", ["install-layout"]), ("package", mutate.PACKAGE)]),
            ("debian/rules", [("package", mutate.PACKAGE)]),
            ("telquar8/hex.cpp", [("linux", ["telquar8_tests", *mutate.MEMCHECK]),
                                  ("sanitized", ["sanitized-telquar8_tests"]),
                                  ("windows", ["windows-library", "windows-program"])]),
        ]
        for path, want in cases:
            mutant = generator.Mutant(path, 1, "", "", 0, 0, "", "both")
            self.assertEqual(mutate.plan(mutant), want, path)
        self.assertEqual([generator.kind_of(p) for p in ("debian/control", "cmake/Layering.cmake", "page/Page.h")],
                         [None, None, "c++"])


if __name__ == "__main__":
    unittest.main()
