// Process.h: the tests' one runner of child processes. It makes the child's standard streams as a test
// needs them, forks, runs a program (exec of an argv) or a body of test code in the child, drains the
// child's outputs while it runs so that neither pipe can fill while the other is read, waits for its end
// (within a time limit where one is set) and gives one outcome.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nolvet::testing {

// Where the child's standard output or standard error leads.
enum class Output {
  kPipe,        // a pipe that the runner drains while the child runs
  kRecords,     // a SOCK_SEQPACKET socket: each write() of the child arrives as one record
  kGoneReader,  // a pipe whose reading end is closed before the child starts
  kSpooled,     // a deleted temporary file, read once the child has ended: a descendant that keeps it
                // open (Wine's server, an uninstaller's copy of itself) holds nothing up
  kFile,        // the file at Launch::outputFile, written afresh
  kHeld,        // a pipe whose reading end the test reads as the child runs (Child::ReadLine)
  kClosed,      // no descriptor at all
  kInherited,   // the test's own
};

// Where the child's standard input comes from.
enum class Input {
  kNull,       // /dev/null
  kText,       // Launch::input, from a deleted temporary file
  kHeld,       // a pipe whose writing end the test holds until Finish, so that the child reads no end before
  kInherited,  // the test's own
};

struct Launch {
  std::vector<std::string> argv;  // the program (looked for on the PATH without a slash) and its arguments
  std::function<int()> body;      // without argv: run in the forked child, which exits with what it gives
  std::vector<std::string> environment;  // NAME=VALUE entries over the test's own environment
  bool environmentAlone = false;         // the entries are the child's whole environment
  std::string folder;                    // the child's current folder, when not empty
  Input in = Input::kNull;
  std::string input;  // with Input::kText
  Output out = Output::kPipe;
  Output err = Output::kPipe;
  std::string outputFile;  // with Output::kFile on standard output
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::chrono::milliseconds timeLimit{0};  // past it the child is killed; zero for none
};

// Exit statuses of a child that never reached its program or body.
constexpr int kStreamsNotSet = 125;
constexpr int kFolderOrLimitNotSet = 126;
constexpr int kProgramNotRun = 127;

struct Outcome {
  int status = -1;  // the wait status; -1 when the child never started
  pid_t pid = 0;
  bool timedOut = false;  // killed at the time limit
  std::string out;
  std::string err;
  std::vector<std::string> writes;  // one entry per record with Output::kRecords on standard output

  [[nodiscard]] bool ExitedWith(int code) const {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
  }
  [[nodiscard]] bool Succeeded() const { return ExitedWith(0); }
  [[nodiscard]] std::string Describe() const {
    if (status == -1) return "child never started";
    if (timedOut) return "child killed at its time limit";
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    return "child exited with " + std::to_string(WEXITSTATUS(status));
  }
};

[[nodiscard]] inline bool ExitedWith(const Outcome& outcome, int code) { return outcome.ExitedWith(code); }

// A child process from its start to Finish (or its destructor, which finishes it).
class Child {
 public:
  explicit Child(Launch launch) : launch_(std::move(launch)) { Start(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) static_cast<void>(Finish());
  }

  void Signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }

  // The next line of the held standard output, without its line end (LF, or a Windows program's CR LF);
  // empty at its end.
  [[nodiscard]] std::string ReadLine() {
    std::string line;
    char c = 0;
    while (ReadSome(out_.parent, &c, 1) == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // Closes the held ends, reads the outputs to their end, and waits for the child: its outcome.
  [[nodiscard]] Outcome Finish() {
    Outcome outcome;
    if (pid_ <= 0) return outcome;
    outcome.pid = pid_;
    CloseEnd(inHeld_);
    if (launch_.out == Output::kHeld) CloseEnd(out_.parent);
    if (launch_.err == Output::kHeld) CloseEnd(err_.parent);
    Drain(outcome);
    Wait(outcome);
    outcome.out += Unspooled(out_);
    outcome.err += Unspooled(err_);
    pid_ = -1;
    return outcome;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // One output: the test's end (what it reads or the spool) and the child's.
  struct End {
    int parent = -1;
    int child = -1;
  };

  static void CloseEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  static ssize_t ReadSome(int fd, void* buffer, size_t size) {
    for (;;) {
      const ssize_t got = read(fd, buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  // A temporary file already deleted, so that nothing is left of it whatever becomes of the test.
  static int Spool() {
    char name[] = "/tmp/nolvet-spool-XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
  }

  [[nodiscard]] bool MakeOutput(Output kind, End& end, bool isStdout) const {
    int ends[2] = {-1, -1};
    switch (kind) {
      case Output::kPipe:
      case Output::kHeld:
      case Output::kGoneReader:
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        end = {ends[0], ends[1]};
        if (kind == Output::kGoneReader) CloseEnd(end.parent);
        return true;
      case Output::kRecords:
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
        end = {ends[0], ends[1]};
        return true;
      case Output::kSpooled:
        end.parent = Spool();
        end.child = end.parent;
        return end.parent >= 0;
      case Output::kFile:
        if (!isStdout) return false;
        end.child = open(launch_.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        return end.child >= 0;
      case Output::kClosed:
      case Output::kInherited:
        return true;
    }
    return false;
  }

  [[nodiscard]] bool MakeInput() {
    switch (launch_.in) {
      case Input::kNull:
        inChild_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
        return inChild_ >= 0;
      case Input::kText: {
        inChild_ = Spool();
        const std::string& text = launch_.input;
        return inChild_ >= 0 &&
               write(inChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
               lseek(inChild_, 0, SEEK_SET) == 0;
      }
      case Input::kHeld: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        inChild_ = ends[0];
        inHeld_ = ends[1];
        return true;
      }
      case Input::kInherited:
        return true;
    }
    return false;
  }

  // The environment as the child gets it: the test's own with the launch's entries over it, or those alone.
  [[nodiscard]] std::vector<std::string> Environment() const {
    std::vector<std::string> entries;
    for (char** entry = launch_.environmentAlone ? nullptr : environ; entry != nullptr && *entry != nullptr;
         ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const std::string& own : launch_.environment) replaced = replaced || own.rfind(name + "=", 0) == 0;
      if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), launch_.environment.begin(), launch_.environment.end());
    return entries;
  }

  void Start() {
    if (!MakeInput() || !MakeOutput(launch_.out, out_, true) || !MakeOutput(launch_.err, err_, false)) {
      ADD_FAILURE() << "cannot make the child's standard streams: " << std::strerror(errno);
      CloseAll();
      return;
    }
    // Everything the child needs is made before the fork, so that it allocates nothing there.
    std::vector<std::string> environment = Environment();
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = launch_.argv;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);  // nothing the test has buffered is written twice
    pid_ = fork();
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed: " << std::strerror(errno);
      CloseAll();
      return;
    }
    if (pid_ == 0) RunChild(argv, envp);
    started_ = Clock::now();
    CloseEnd(inChild_);
    if (out_.child != out_.parent) CloseEnd(out_.child);
    if (err_.child != err_.parent) CloseEnd(err_.child);
  }

  [[noreturn]] void RunChild(const std::vector<char*>& argv, const std::vector<char*>& envp) {
    const std::pair<int, int> streams[] = {{inChild_, 0}, {out_.child, 1}, {err_.child, 2}};
    const bool closed[] = {false, launch_.out == Output::kClosed, launch_.err == Output::kClosed};
    for (const auto& [from, to] : streams) {
      if (from >= 0 && dup2(from, to) != to) _exit(kStreamsNotSet);
      if (from == to) fcntl(to, F_SETFD, 0);  // dup2 onto itself would leave it closed at exec
    }
    for (int fd = 0; fd < 3; ++fd)
      if (closed[fd]) close(fd);
    // A body runs without exec: the test's ends of its streams are closed here as exec would close them.
    for (int fd : {inChild_, inHeld_, out_.parent, out_.child, err_.parent, err_.child})
      if (fd > 2) close(fd);
    if (!launch_.folder.empty() && chdir(launch_.folder.c_str()) != 0) _exit(kFolderOrLimitNotSet);
    const rlimit limit{launch_.fileSizeLimit, launch_.fileSizeLimit};
    if (launch_.fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(kFolderOrLimitNotSet);
    if (launch_.argv.empty()) std::exit(launch_.body());  // exit handlers run: the library flushes there
    // As a web server or a shell starts a program.
    signal(SIGPIPE, SIG_DFL);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(kProgramNotRun);
  }

  void CloseAll() {
    if (out_.child == out_.parent) out_.child = -1;  // a spool is one descriptor for both
    if (err_.child == err_.parent) err_.child = -1;
    for (int* fd : {&inChild_, &inHeld_, &out_.parent, &out_.child, &err_.parent, &err_.child}) CloseEnd(*fd);
  }

  // Milliseconds left of the time limit, -1 without one.
  [[nodiscard]] int Left() const {
    if (launch_.timeLimit.count() <= 0) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(started_ + launch_.timeLimit - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  void KillAtTheLimit(Outcome& outcome) const {
    if (outcome.timedOut) return;
    kill(pid_, SIGKILL);
    outcome.timedOut = true;
  }

  // Reads the piped outputs as they come, both at once, until each ends.
  void Drain(Outcome& outcome) {
    std::vector<pollfd> watched;
    std::vector<std::string*> into;
    const auto watch = [&](Output kind, int fd, std::string& text) {
      if ((kind == Output::kPipe || kind == Output::kRecords) && fd >= 0) {
        watched.push_back({fd, POLLIN, 0});
        into.push_back(&text);
      }
    };
    watch(launch_.out, out_.parent, outcome.out);
    watch(launch_.err, err_.parent, outcome.err);
    std::vector<char> chunk(size_t{1} << 18);  // a record is read whole or cut: room for the largest
    size_t open = watched.size();
    while (open > 0) {
      const int left = outcome.timedOut ? -1 : Left();
      const int ready = poll(watched.data(), watched.size(), left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) {
        KillAtTheLimit(outcome);
        continue;
      }
      for (size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].fd < 0 || watched[i].revents == 0) continue;
        const ssize_t got = ReadSome(watched[i].fd, chunk.data(), chunk.size());
        if (got > 0) {
          into[i]->append(chunk.data(), static_cast<size_t>(got));
          if (into[i] == &outcome.out && launch_.out == Output::kRecords)
            outcome.writes.emplace_back(chunk.data(), static_cast<size_t>(got));
          continue;
        }
        watched[i].fd = -1;  // poll passes over it from now on
        --open;
      }
    }
    if (launch_.out == Output::kPipe || launch_.out == Output::kRecords) CloseEnd(out_.parent);
    if (launch_.err == Output::kPipe || launch_.err == Output::kRecords) CloseEnd(err_.parent);
  }

  void Wait(Outcome& outcome) {
    for (;;) {
      const bool bounded = Left() >= 0 && !outcome.timedOut;
      const pid_t got = waitpid(pid_, &outcome.status, bounded ? WNOHANG : 0);
      if (got == pid_) return;
      if (got < 0 && errno != EINTR) {
        outcome.status = -1;
        return;
      }
      if (got == 0 && Left() == 0) KillAtTheLimit(outcome);
      if (got == 0) poll(nullptr, 0, 5);
    }
  }

  // What a spooled output holds, the spool then closed.
  static std::string Unspooled(End& end) {
    if (end.parent < 0 || end.child != end.parent) return {};
    std::string text;
    char chunk[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t got = pread(end.parent, chunk, sizeof chunk, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
    CloseEnd(end.parent);
    end.child = -1;
    return text;
  }

  Launch launch_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  int inChild_ = -1;
  int inHeld_ = -1;
  End out_;
  End err_;
};

// Runs the launch to its end.
[[nodiscard]] inline Outcome RunAndWait(const Launch& launch) { return Child(launch).Finish(); }

}  // namespace nolvet::testing
