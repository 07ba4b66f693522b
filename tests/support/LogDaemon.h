// LogDaemon.h: the tests' one log daemon, a socket of the test's own in a folder of its own that stands in
// for /dev/log (the program reaches it through tests/support/private-dev.sh). It takes datagrams or a
// stream's connections; it reads on a thread of its own, or only when the test pumps it, or after a hold,
// or never (its queue or backlog filled by the test); it restarts as a daemon does, a new socket bound in
// place of the old; and it keeps every entry it read, in order, the test's own filling left out.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TemporaryFolder.h"

namespace nolvet::testing {

enum class LogSocket { kDatagram, kStream };

// How the daemon reads.
enum class Reading {
  kHeld,           // only when the test calls Pump, between two entries of its choosing
  kAtOnce,         // on a thread of its own, each entry as it comes
  kAfterAHold,     // on its thread, whatever has come, kLogHold after it came: a log briefly busy each time
  kRestartedOnce,  // on its thread as it comes; once the first entry is in, restarted (Restart)
  kStalled,        // never: its datagram queue or its stream backlog full of the test's own from the start
};

constexpr std::chrono::milliseconds kLogHold{60};
// The setting under which a test program's writer waits twenty times as long as the program's, its clock
// slowed to match (tests/support/SyscallClock.cpp): what the test's log or standard error does within the
// run's wait, a hold or the reading of a long entry, then fits in it on a machine however loaded.
constexpr char kStretchedWait[] = "NOLVET_WAIT_STRETCH=20";
constexpr char kLogFiller[] = "the test's own filling";

inline sockaddr_un LogAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// Sends the filling to the datagram log at `path` until its queue is full, so that the next entry would have
// to wait: the sender, kept open by the caller, or -1 when the log cannot be reached.
inline int FillDatagramLog(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_un address = LogAddress(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  while (send(fd, kLogFiller, sizeof kLogFiller - 1, 0) >= 0) {
  }
  return fd;
}

// Connects to the stream log at `path` until its backlog is full, so that the next connect is refused until
// it accepts: the connections, which the caller keeps open. Empty when the backlog never filled.
inline std::vector<int> FillStreamBacklog(const std::string& path) {
  const sockaddr_un address = LogAddress(path);
  std::vector<int> connections;
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return connections;
    }
    connections.push_back(fd);
  }
  for (const int fd : connections) close(fd);
  return {};
}

class LogDaemon {
 public:
  // Bound at once, unless `open` is false: then the path stands empty until Open.
  LogDaemon(LogSocket socket, Reading reading, bool open = true) : socket_(socket), reading_(reading) {
    if (open) Open();
    if (reading_ == Reading::kStalled) Fill();
    if (reading_ == Reading::kHeld || reading_ == Reading::kStalled) return;
    if (pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe to stop the test's log";
    reader_ = std::thread([this] { Read(); });
  }
  LogDaemon(const LogDaemon&) = delete;
  LogDaemon& operator=(const LogDaemon&) = delete;
  ~LogDaemon() {
    Stop();
    CloseConnections();
    for (const int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }

  [[nodiscard]] std::string Path() const { return (folder_.path / "log").string(); }

  // Binds a new socket at the path, as a daemon starts: made beside it and moved over its name, so that it
  // is a file of its own, which a writer can tell from the old one. The old socket, if any, is closed.
  void Open() {
    const std::string beside = Path() + ".new";
    const sockaddr_un address = LogAddress(beside);
    const int fd = socket(AF_UNIX, (Streams() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (Streams() && listen(fd, reading_ == Reading::kStalled ? 0 : 16) != 0) ||
        chmod(beside.c_str(), 0666) != 0 || rename(beside.c_str(), Path().c_str()) != 0)
      ADD_FAILURE() << "cannot make the test's log at " << Path();
    if (listener_ >= 0) close(listener_);
    listener_ = fd;
  }

  // As a daemon's restart: what has come read, the old socket and its connections closed, a new one in place.
  void Restart() {
    Pump();
    CloseConnections();
    Open();
  }

  // Reads what has come, without waiting: each datagram an entry; a stream's new connections and what each
  // has sent. Only the test calls it, and only of a daemon that it holds.
  void Pump() {
    char buffer[1 << 16];
    for (ssize_t n; !Streams() && (n = recv(listener_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
      if (std::string(buffer, static_cast<size_t>(n)) != kLogFiller)
        datagrams_.emplace_back(buffer, static_cast<size_t>(n));
    for (int connection; Streams() && (connection = accept4(listener_, nullptr, nullptr,
                                                            SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
      connections_.push_back(connection);
      streams_.emplace_back();
    }
    for (size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i] < 0) continue;
      ssize_t n = 0;
      while ((n = recv(connections_[i], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        streams_[i].append(buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        close(connections_[i]);
        connections_[i] = -1;
      }
    }
  }

  // Fills the datagram queue, or the stream backlog, with the test's own: the next entry has to wait.
  void Fill() {
    if (!Streams()) {
      const int fd = FillDatagramLog(Path());
      if (fd < 0) ADD_FAILURE() << "cannot reach the test's log";
      fillers_.push_back(fd);
      return;
    }
    const std::vector<int> connections = FillStreamBacklog(Path());
    if (connections.empty()) ADD_FAILURE() << "the test's log never filled";
    fillers_.insert(fillers_.end(), connections.begin(), connections.end());
  }

  // What the daemon has read (a held one: up to the last Pump; one with a thread: everything, the reading
  // stopped): the datagrams, and what each stream connection sent, in the order they were accepted.
  [[nodiscard]] const std::vector<std::string>& Datagrams() {
    Finish();
    return datagrams_;
  }
  [[nodiscard]] const std::vector<std::string>& Connections() {
    Finish();
    return streams_;
  }

  // Every entry, in order: each datagram, or each stream's entries ended by their NUL (what follows the last
  // NUL is kept, marked as not ended).
  [[nodiscard]] std::vector<std::string> Entries() {
    Finish();
    std::vector<std::string> entries = datagrams_;
    for (const std::string& stream : streams_) {
      size_t at = 0;
      for (size_t end; (end = stream.find('\0', at)) != std::string::npos; at = end + 1)
        entries.push_back(stream.substr(at, end - at));
      if (at < stream.size()) entries.push_back("an entry not ended by a NUL: " + stream.substr(at));
    }
    return entries;
  }

 private:
  [[nodiscard]] bool Streams() const { return socket_ == LogSocket::kStream; }

  // A daemon that reads by itself stops and takes what is left; a stalled one is read once, at the end.
  void Finish() {
    if (reader_.joinable()) {
      Stop();
    } else if (reading_ == Reading::kStalled && listener_ >= 0) {
      Pump();
    }
  }

  // The reader stops when the pipe's writing end is closed: poll finds the reading end hung up.
  void Stop() {
    if (!reader_.joinable()) return;
    close(stop_[1]);
    reader_.join();
    close(stop_[0]);
  }

  void CloseConnections() {
    for (int& fd : connections_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  [[nodiscard]] bool FirstEntryIn() const {
    if (!datagrams_.empty()) return true;
    for (const std::string& stream : streams_)
      if (stream.find('\0') != std::string::npos) return true;
    return false;
  }

  void Read() {
    bool restarted = false;
    for (;;) {
      std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const int connection : connections_)
        if (connection >= 0) watched.push_back({connection, POLLIN, 0});
      if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
      if (watched[0].revents != 0) break;
      if (reading_ == Reading::kAfterAHold) std::this_thread::sleep_for(kLogHold);
      Pump();
      if (reading_ == Reading::kRestartedOnce && !restarted && FirstEntryIn()) {
        Restart();
        restarted = true;
      }
    }
    Pump();  // what came since the last poll
    CloseConnections();
  }

  LogSocket socket_;
  Reading reading_;
  TemporaryFolder folder_{"logd"};
  int listener_ = -1;
  std::vector<int> fillers_;
  int stop_[2] = {-1, -1};
  std::thread reader_;
  std::vector<std::string> datagrams_;
  std::vector<int> connections_;  // parallel to streams_; -1 once closed
  std::vector<std::string> streams_;
};

}  // namespace nolvet::testing
