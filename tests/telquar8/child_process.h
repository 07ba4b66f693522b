// child_process.h: runs a piece of test code in a forked child whose standard output the test reads.
//
// The console of libtelquar8 is the process's fd 1 and flushes at exit, so its tests need a process of their
// own: the child runs the body, ends with exit(body()), and the parent collects what reached fd 1.
#ifndef TELQUAR8_TESTS_CHILD_PROCESS_H
#define TELQUAR8_TESTS_CHILD_PROCESS_H

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

enum class ChildOutput {
  Pipe,        // a pipe that the parent drains
  Records,     // a SOCK_SEQPACKET socket: each write() of the child arrives as one record
  GoneReader,  // a pipe whose reading end is closed before the child starts
};

struct ChildRun {
  int status = 0;
  std::string output;
  std::vector<std::string> writes;  // one entry per write() with ChildOutput::Records

  [[nodiscard]] bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  [[nodiscard]] std::string Describe() const {
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    return "child exited with " + std::to_string(WEXITSTATUS(status));
  }
};

template <typename Body>
ChildRun RunInChild(Body body, ChildOutput kind = ChildOutput::Pipe) {
  int ends[2];
  const bool made =
      kind == ChildOutput::Records ? socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0 : pipe(ends) == 0;
  if (!made) {
    ADD_FAILURE() << "cannot make the child's standard output";
    return {};
  }
  if (kind == ChildOutput::GoneReader) close(ends[0]);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
    if (kind != ChildOutput::GoneReader) close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
    std::exit(body());
  }
  close(ends[1]);
  ChildRun run;
  if (kind != ChildOutput::GoneReader) {
    static char chunk[1 << 18];
    for (;;) {
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      run.output.append(chunk, static_cast<std::size_t>(got));
      if (kind == ChildOutput::Records) run.writes.emplace_back(chunk, static_cast<std::size_t>(got));
    }
    close(ends[0]);
  }
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

#endif
