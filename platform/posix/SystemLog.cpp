// SystemLog.cpp: entries to /dev/log on a non-blocking socket, and to standard error when the log cannot
// take them.
#include "platform/posix/SystemLog.h"

#include <errno.h>
#include <sys/un.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "platform/EntryLine.h"
#include "platform/posix/LateFunction.h"
#include "platform/posix/LinuxCalls.h"

namespace nolvet::system {

namespace {

constexpr char kLogSocket[] = "/dev/log";
constexpr int kRunsWaitMs = 500;  // for the log in the whole run: a web server's request must not wait
constexpr int kRetryMs = 10;      // between two connects to a stream log whose backlog is full

// A call that would have to wait fails with EAGAIN, the one number Linux gives EWOULDBLOCK too.
static_assert(EAGAIN == EWOULDBLOCK);

int logSocket = -1;
bool logIsStream = false;
int waitLeftMs = kRunsWaitMs;
long processId = 0;  // taken at the first entry

// Waits for `fd` to be ready for `events`, or with no events just pauses, for at most `ms` of what is left
// of the run's wait, and takes the time spent off it. Gives true when the descriptor is ready, or when the
// pause was had.
bool Wait(int fd, short events, int ms) {
  while (waitLeftMs > 0) {
    const int slice = ms < waitLeftMs ? ms : waitLeftMs;
    pollfd watch{fd, events, 0};
    const int64_t start = calls::Milliseconds(CLOCK_MONOTONIC);
    const int ready = calls::Poll(&watch, events != 0 ? 1 : 0, slice);
    const int64_t spent = ready == 0 ? slice : calls::Milliseconds(CLOCK_MONOTONIC) - start;
    waitLeftMs -= spent < waitLeftMs ? static_cast<int>(spent) : waitLeftMs;
    if (ready > 0) return (watch.revents & events) != 0;
    if (ready == 0) return events == 0;
    if (calls::LastError() != EINTR) return false;
  }
  return false;
}

// A socket opened while standard input, output or error is closed would take its number, and a later write
// to that stream would reach the log; it is moved above them.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = calls::DuplicateFrom(fd, 3);
  calls::Close(fd);
  return moved;
}

// Datagrams first, as the local daemons listen; a socket of the other kind refuses with EPROTOTYPE.
bool Connect() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLogSocket, sizeof kLogSocket);
  constexpr int kTypes[] = {SOCK_DGRAM, SOCK_STREAM};
  for (const int type : kTypes) {
    const int fd = AboveStandardStreams(calls::Socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd < 0) return false;
    int failure = 0;
    for (;;) {
      if (calls::Connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        logSocket = fd;
        logIsStream = type == SOCK_STREAM;
        return true;
      }
      failure = calls::LastError();
      if (failure == EINTR) continue;
      // A stream log's listener with a full backlog refuses at once rather than holding the connect.
      if (failure == EAGAIN && Wait(fd, 0, kRetryMs)) continue;
      break;
    }
    calls::Close(fd);
    if (failure != EPROTOTYPE) return false;
  }
  return false;
}

void Disconnect() {
  calls::Close(logSocket);
  logSocket = -1;
}

// Sends the pieces as one datagram, or in order on a stream, waiting for room within the run's wait.
bool Send(iovec* pieces, size_t count) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t sent = calls::SendMessage(logSocket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      // A send that may not wait never sleeps, so no signal interrupts it: a full socket is what it waits
      // for.
      if (calls::LastError() == EAGAIN && Wait(logSocket, POLLOUT, kRunsWaitMs)) continue;
      return false;
    }
    auto left = static_cast<size_t>(sent);
    while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
      left -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen == 0) return true;
    if (!logIsStream) return false;  // a datagram goes whole or not at all
    message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
    message.msg_iov->iov_len -= left;
  }
}

constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The local time, which only an entry needs: the C library's, looked up at the first entry. A look-up that
// fails leaves the time unknown, as a conversion that fails does.
LateFunction<tm*(const time_t*, tm*)> localTime("localtime_r");

// "<14>Dec 18 22:30:37 nolvet[1234]: ", the local time as the daemons expect it, the day padded by a
// blank; gives the head's length, 0 when it could not be made. The formatting is the C library's checked
// one, which the program's fortified build imports.
size_t Head(char (&head)[64], int level) {
  if (processId == 0) processId = calls::ProcessId();
  const auto now = static_cast<time_t>(calls::Milliseconds(CLOCK_REALTIME) / 1000);
  tm local{};
  if (const auto convert = localTime.Find()) convert(&now, &local);
  const int length =
      std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d nolvet[%ld]: ", LOG_USER | level,
                    kMonths[local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0], local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, processId);
  return length > 0 && static_cast<size_t>(length) < sizeof head ? static_cast<size_t>(length) : 0;
}

}  // namespace

bool SendToSystemLog(const char* text, int level) {
  char head[64];
  const size_t length = Head(head, level);
  if (length == 0) return false;
  static char entryEnd = '\0';  // on a stream, the daemons take a NUL as the end of one entry
  // Two tries: a daemon restarted since the socket was opened has left it unconnected.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = logSocket < 0;
    if (fresh && !Connect()) return false;
    iovec pieces[] = {{head, length}, {const_cast<char*>(text), TextOf(text).size()}, {&entryEnd, 1}};
    if (Send(pieces, logIsStream ? 3 : 2)) return true;
    // A datagram log that is only full keeps its socket for the next entry; a stream may hold part of
    // this one, so it is given up.
    const bool full = calls::LastError() == EAGAIN || calls::LastError() == EMSGSIZE;
    if (full && !logIsStream) return false;
    Disconnect();
    if (fresh || full) return false;
  }
  return false;
}

namespace {

// Writes all `size` bytes to standard error, waiting for a non-blocking one within the run's wait. Gives
// the signal that a failed write raised (SIGPIPE for a reader gone away, SIGXFSZ for a file at the size
// limit), 0 for none, in `raised`.
bool WriteAll(const char* at, size_t left, int& raised) {
  while (left > 0) {
    const ssize_t written = calls::Write(2, at, left);
    if (written > 0) {
      at += written;
      left -= static_cast<size_t>(written);
    } else if (written < 0 && (calls::LastError() == EINTR ||
                               (calls::LastError() == EAGAIN && Wait(2, POLLOUT, kRunsWaitMs)))) {
      continue;
    } else {
      raised = written < 0 && calls::LastError() == EPIPE   ? SIGPIPE
               : written < 0 && calls::LastError() == EFBIG ? SIGXFSZ
                                                            : 0;
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteToStandardError(const char* text) {
  // Neither a reader of standard error that has gone away nor a file at the process's size limit may end
  // the run: SIGPIPE and SIGXFSZ stay blocked during the write, and one the write raised is taken off
  // before the caller's mask is put back, so that the mask and the dispositions are as they were. One that
  // was pending already, under the caller's own mask, is the caller's and stays.
  const calls::SignalSet writeSignals = calls::SignalBit(SIGPIPE) | calls::SignalBit(SIGXFSZ);
  calls::SignalSet previous = 0;
  const bool holding = calls::MaskSignals(SIG_BLOCK, &writeSignals, &previous) == 0;
  calls::SignalSet callersPending = 0;
  if (holding && (previous & writeSignals) != 0 && calls::PendingSignals(&callersPending) != 0)
    callersPending = writeSignals;  // unknown: taken as the caller's, so none of them is lost
  const EntryLine line(text);
  int raised = 0;
  const bool written = WriteAll(line.Data(), line.Size(), raised);
  if (holding) {
    const calls::SignalSet own = raised != 0 ? calls::SignalBit(raised) : 0;
    if (own != 0 && (own & previous & callersPending) == 0) calls::TakeOffPending(own);
    static_cast<void>(calls::MaskSignals(SIG_SETMASK, &previous, nullptr));
  }
  return written;
}

}  // namespace nolvet::system
