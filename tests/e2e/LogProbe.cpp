// LogProbe.cpp: the program's event-log entry point driven alone, one command a line on standard input, one
// answer a line on standard output, so that a test can change the log between two entries:
//   error TEXT | info TEXT   writes the entry (type 1, or no type); answers "ok", or "failed" when the
//                            entry reached neither the log nor standard error
//   error-x N                an error entry of N letters x
//   sockets                  the sockets the process holds open, as /proc names them ("socket:[inode]")
//   sigpipe                  "blocked" or "unblocked"
//   waits                    "COUNT MS": the waits that NOLVET_WAITS_COUNTED counted, and their milliseconds
//   refuse NAME,...          what NOLVET_PROBE_REFUSE says from then on (nothing: every look-up found)
// Set up from the environment: NOLVET_LOG_AT makes /dev/log a symbolic link to that path (the probe runs in
// a /dev of its own, tests/support/private-dev.sh), so that a log daemon can be restarted there as a real
// one is, by binding a new socket in place of the old; NOLVET_NONBLOCKING_STDERR makes standard error
// non-blocking; NOLVET_ANSWERS_APART moves the answers off standard output, which is then closed;
// NOLVET_CLOCK_AT fixes the wall clock at that many seconds since the epoch, and NOLVET_WAIT_STRETCH slows
// the writer's time for its waits (tests/support/SyscallClock.cpp); NOLVET_PROBE_REFUSE=NAME,... makes the
// writer's look-ups of those C library functions find nothing (not in a sanitizer's build, whose runtime
// needs the loader's own dlsym).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "platform/RunError.h"
#include "platform/System.h"

extern "C" void CountedWaits(long* count, int64_t* ms);  // tests/support/SyscallClock.cpp

#if !defined(NOLVET_SANITIZE)
// The writer's dlsym, interposed: a name that NOLVET_PROBE_REFUSE lists is not found.
extern "C" void* dlsym(void* handle, const char* name) {
  using Lookup = void* (*)(void*, const char*);
  static const auto real = [] {
    void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (found == nullptr) found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    if (found == nullptr) _exit(3);
    return reinterpret_cast<Lookup>(found);
  }();
  const char* refused = std::getenv("NOLVET_PROBE_REFUSE");
  if (refused != nullptr && handle == RTLD_DEFAULT) {
    const std::string list = std::string(",") + refused + ",";
    if (list.find(std::string(",") + name + ",") != std::string::npos) return nullptr;
  }
  return real(handle, name);
}
#endif

namespace {

std::string Sockets() {
  std::string names;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
      names += (names.empty() ? "" : " ") + std::string(target);
  }
  closedir(folder);
  return names;
}

std::string PipeSignal() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return sigismember(&blocked, SIGPIPE) == 1 ? "blocked" : "unblocked";
}

// Leaves the stack below the caller's frame full of a pattern, so that the entry point's frames find no
// zeros there: a value read where nothing was set shows as the pattern, not as an accidental 0.
[[gnu::noinline]] void DirtyTheStack() {
  volatile unsigned char below[1 << 14];
  for (volatile unsigned char& byte : below) byte = 0xa5;
}

std::string Waits() {
  long count = 0;
  int64_t ms = 0;
  CountedWaits(&count, &ms);
  return std::to_string(count) + " " + std::to_string(ms);
}

std::string Entry(const std::string& text, std::optional<int32_t> type) {
  nolvet::RunError error;
  return nolvet::system::WriteEventLog(text.c_str(), type, nolvet::EntryKind::kRunError, error) ? "ok"
                                                                                                : "failed";
}

}  // namespace

int main() {
  // A test may end the probe by a signal whose default leaves a core.
  const rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0) return 2;
  if (const char* logAt = std::getenv("NOLVET_LOG_AT"); logAt != nullptr && symlink(logAt, "/dev/log") != 0)
    return 2;
  if (std::getenv("NOLVET_NONBLOCKING_STDERR") != nullptr &&
      fcntl(2, F_SETFL, fcntl(2, F_GETFL) | O_NONBLOCK) != 0)
    return 2;
  int answers = 1;
  if (std::getenv("NOLVET_ANSWERS_APART") != nullptr) {
    answers = fcntl(1, F_DUPFD_CLOEXEC, 10);
    if (answers < 0 || close(1) != 0) return 2;
  }
  for (std::string line; std::getline(std::cin, line);) {
    const std::string command = line.substr(0, line.find(' '));
    const std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    std::string answer = "unknown command";
    DirtyTheStack();
    if (command == "error") answer = Entry(argument, 1);
    if (command == "info") answer = Entry(argument, std::nullopt);
    if (command == "error-x") answer = Entry(std::string(std::stoul(argument), 'x'), 1);
    if (command == "sockets") answer = Sockets();
    if (command == "sigpipe") answer = PipeSignal();
    if (command == "waits") answer = Waits();
    if (command == "refuse")
      answer = setenv("NOLVET_PROBE_REFUSE", argument.c_str(), 1) == 0 ? "ok" : "failed";
    answer += '\n';
    if (write(answers, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return 2;
  }
  return 0;
}
