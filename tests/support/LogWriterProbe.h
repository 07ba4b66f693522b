// LogWriterProbe.h: the log probe (tests/e2e/LogProbe.cpp), the program's writer to the system log and to
// standard error driven alone, one command a line, run in a /dev of its own (tests/support/private-dev.sh)
// with no /dev/log of the machine's. For a test target that defines NOLVET_PRIVATE_DEV and NOLVET_LOG_PROBE.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace nolvet::testing {

// Long enough for a probe that is held up by its log to be taken for hung, not for slow.
inline constexpr int kAnswerWaitMs = 20000;

// What the probe's standard error is.
enum class ErrorStream {
  kFile,        // a deleted temporary file, read once the probe has ended
  kHeldPipe,    // a pipe whose reading end the test reads when it chooses (Probe::ErrorPipe)
  kGoneReader,  // a pipe whose reading end is closed before the probe starts
};

// The log probe, run under tests/support/private-dev.sh with no /dev/log of the machine's, its local time
// UTC unless the settings give it a TZ.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& settings, ErrorStream error = ErrorStream::kFile) {
    int in[2];
    int out[2];
    int err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipes for the probe";
    if (error == ErrorStream::kFile) {
      char name[] = "/tmp/nolvet-probe-err-XXXXXX";
      err[1] = mkostemp(name, O_CLOEXEC);
      unlink(name);
      err[0] = dup(err[1]);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for the probe's standard error";
    }
    if (error == ErrorStream::kGoneReader) {
      close(err[0]);
      err[0] = -1;
    }
    std::vector<std::string> environment = settings;
    const auto set = [&environment](const std::string& name, const std::string& value) {
      for (const std::string& entry : environment)
        if (entry.rfind(name + "=", 0) == 0) return;
      environment.push_back(name + "=" + value);
    };
    set("PATH", "/usr/bin:/bin");
    set("TZ", "UTC0");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) set(name, value);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string script = NOLVET_PRIVATE_DEV;
    std::string none = "none";
    std::string probe = NOLVET_LOG_PROBE;
    char* const argv[] = {shell.data(), script.data(), none.data(), probe.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      if (dup2(in[0], 0) != 0 || dup2(out[1], 1) != 1 || dup2(err[1], 2) != 2) _exit(125);
      // As a web server starts a program: SIGPIPE as the system leaves it, nothing blocked.
      signal(SIGPIPE, SIG_DFL);
      sigset_t none_blocked;
      sigemptyset(&none_blocked);
      sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    kind_ = error;
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (pid_ > 0) static_cast<void>(Finish());
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] int ErrorPipe() const { return err_; }

  // Gives the command to the probe without waiting for its answer.
  void Tell(const std::string& command) const {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      ADD_FAILURE() << "the probe did not take " << command.substr(0, 40);
  }

  // The probe's answer to the last command; empty, the probe killed, when none comes in time.
  [[nodiscard]] std::string Answer() {
    for (;;) {
      const size_t end = answers_.find('\n');
      if (end != std::string::npos) {
        std::string answer = answers_.substr(0, end);
        answers_.erase(0, end + 1);
        return answer;
      }
      pollfd watch{out_, POLLIN, 0};
      const int ready = poll(&watch, 1, kAnswerWaitMs);
      if (ready < 0 && errno == EINTR) continue;
      char chunk[4096];
      const ssize_t got = ready > 0 ? read(out_, chunk, sizeof chunk) : -1;
      if (got <= 0) {
        ADD_FAILURE() << (ready == 0 ? "the probe gave no answer in time"
                                     : "the probe ended without an answer");
        if (ready == 0) kill(pid_, SIGKILL);
        return "";
      }
      answers_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Whether an answer has come, or comes within `ms`.
  [[nodiscard]] bool Answered(int ms) const {
    pollfd watch{out_, POLLIN, 0};
    return answers_.find('\n') != std::string::npos || poll(&watch, 1, ms) == 1;
  }

  [[nodiscard]] std::string Ask(const std::string& command) {
    Tell(command);
    return Answer();
  }

  // Ends the probe's input and waits for its end: its wait status.
  [[nodiscard]] int Finish() {
    close(in_);
    in_ = -1;
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  // All the probe wrote to standard error, once it has ended.
  [[nodiscard]] std::string ErrorText() const {
    std::string text;
    if (kind_ != ErrorStream::kFile) return text;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t got = pread(err_, chunk, sizeof chunk, at);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ErrorStream kind_ = ErrorStream::kFile;
  std::string answers_;
};

}  // namespace nolvet::testing
