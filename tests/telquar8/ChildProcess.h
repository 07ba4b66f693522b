// ChildProcess.h: runs a piece of test code in a forked child whose standard output the test reads.
//
// The console of libtelquar8 is the process's fd 1 and flushes at exit, so its tests need a process of their
// own: the child runs the body, ends with exit(body()), and the parent collects what reached fd 1. The
// process itself is the tests' shared runner's (tests/support/Process.h).
#ifndef TELQUAR8_TESTS_CHILD_PROCESS_H
#define TELQUAR8_TESTS_CHILD_PROCESS_H

#include <string>
#include <utility>

#include "tests/support/Process.h"

enum class ChildOutput {
  Pipe,        // a pipe that the parent drains
  Records,     // a SOCK_SEQPACKET socket: each write() of the child arrives as one record
  GoneReader,  // a pipe whose reading end is closed before the child starts
};

// The runner's outcome, with what reached fd 1 as `output`.
struct ChildRun : nolvet::testing::Outcome {
  std::string output;
};

template <typename Body>
ChildRun RunInChild(Body body, ChildOutput kind = ChildOutput::Pipe) {
  using nolvet::testing::Output;
  nolvet::testing::Launch launch;
  launch.body = body;
  launch.in = nolvet::testing::Input::kInherited;
  launch.out = kind == ChildOutput::Records      ? Output::kRecords
               : kind == ChildOutput::GoneReader ? Output::kGoneReader
                                                 : Output::kPipe;
  launch.err = Output::kInherited;
  ChildRun run;
  static_cast<nolvet::testing::Outcome&>(run) = nolvet::testing::RunAndWait(launch);
  run.output = std::move(run.out);
  return run;
}

#endif
