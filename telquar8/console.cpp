// console.cpp: the console of libtelquar8, standard output behind one buffer.
//
// Output collects in the buffer and goes out when the buffer fills, at CloseConsole and when the process
// ends, so a page normally leaves in a single write(). A write that fails breaks the console: later output is
// dropped and reported as -1 until OpenConsole is called again.
#include <stdlib.h>
#include <string.h>

#include "copy.h"
#include "telquar8.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

#include "kernel.h"
#endif

namespace {

constexpr size_t bufferSize = size_t{64} * 1024;

// Taken from the heap at the first output, where the C allocator's first area has room for it: in the
// library's zero-filled data it would cost every process that loads the library one more mapping. While it
// cannot be had, output is written as it comes, unbuffered.
char* buffer;
size_t buffered;
bool broken;

#if defined(_WIN32)

// On Windows the console is the process's standard output handle, whatever it leads to.
HANDLE consoleHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool consoleWritable() {
  const HANDLE handle = consoleHandle();
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool consoleIsTerminal() {
  DWORD mode;
  return GetConsoleMode(consoleHandle(), &mode) != 0;
}

// WriteFile takes a 32-bit length (DWORD{bufferSize} would not compile past it) and may write less; a
// closed pipe is reported, never raised. A write goes in parts of at most the buffer's size: the buffer's
// own contents in one, a text written at once while the buffer cannot be had in as many as it takes.
bool writeAll(const char* chars, size_t length) {
  const HANDLE handle = consoleHandle();
  while (length > 0) {
    const DWORD part = length > bufferSize ? DWORD{bufferSize} : static_cast<DWORD>(length);
    DWORD count = 0;
    if (!WriteFile(handle, chars, part, &count, nullptr) || count == 0) return false;
    chars += count;
    length -= count;
  }
  return true;
}

#else

constexpr int consoleFd = 1;

namespace kernel = telquar8::kernel;
using kernel::signalBit;
using kernel::SignalSet;

bool consoleWritable() {
  const long flags = kernel::fcntl(consoleFd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && (flags & O_PATH) == 0;
}

bool consoleIsTerminal() {
  termios settings;
  return kernel::ioctl(consoleFd, TCGETS, &settings) == 0;
}

// A non-blocking standard output is waited on rather than given up; write() then reports any real error.
bool waitUntilWritable() {
  pollfd watch{consoleFd, POLLOUT, 0};
  for (;;) {
    const long ready = kernel::ppoll(&watch, 1);
    if (ready > 0) return (watch.revents & POLLNVAL) == 0;
    if (ready != -EINTR) return false;
  }
}

// Takes off the one `signal` that a failed write raised while it was blocked.
void takeOff(int signal) {
  const SignalSet raised = signalBit(signal);
  const timespec noWait{0, 0};
  while (kernel::sigtimedwait(&raised, &noWait) == -EINTR) {
  }
}

bool writeAll(const char* chars, size_t length) {
  // Neither a reader that has gone away (SIGPIPE) nor a file that has reached the process's size limit
  // (SIGXFSZ) may kill the process: both signals stay blocked during the write and one raised by it is
  // taken off again, so neither the mask nor the dispositions of the process change. A signal that was
  // already pending (the caller had it blocked) is the caller's and stays pending.
  const SignalSet writeSignals = signalBit(SIGPIPE) | signalBit(SIGXFSZ);
  SignalSet previous = 0;
  const bool holding = kernel::sigprocmask(SIG_BLOCK, &writeSignals, &previous) == 0;
  SignalSet pending = 0;
  if (holding && (previous & writeSignals) != 0) kernel::sigpending(&pending);

  bool written = true;
  int raised = 0;
  while (length > 0) {
    const long count = kernel::write(consoleFd, chars, length);
    if (count > 0) {
      chars += count;
      length -= static_cast<size_t>(count);
    } else if (count == -EINTR || ((count == -EAGAIN || count == -EWOULDBLOCK) && waitUntilWritable())) {
      continue;
    } else {
      raised = count == -EPIPE ? SIGPIPE : count == -EFBIG ? SIGXFSZ : 0;
      written = false;
      break;
    }
  }

  if (holding) {
    // The caller's own: blocked and already pending before the write.
    const bool callersOwn = raised != 0 && (previous & pending & signalBit(raised)) != 0;
    if (raised != 0 && !callersOwn) takeOff(raised);
    kernel::sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  return written;
}

#endif

bool flush() {
  const size_t length = buffered;
  buffered = 0;
  if (!broken && length > 0 && !writeAll(buffer, length)) broken = true;
  return !broken;
}

// Takes the buffer, or, while it cannot be had, writes `chars` at once; false once it has written them.
bool takeBuffer(const char* chars, size_t length) {
  buffer = static_cast<char*>(malloc(bufferSize));
  if (buffer != nullptr) return true;
  if (length > 0 && !writeAll(chars, length)) broken = true;
  return false;
}

// The first output takes the buffer; a text that fills it goes in parts, a write each time it is full. Out
// of line, so that what put() does for most texts stays small enough to be inlined where it is called.
__attribute__((noinline)) int32_t putInParts(const char* chars, size_t length) {
  if (broken) return -1;
  if (buffer == nullptr && !takeBuffer(chars, length)) return broken ? -1 : 0;
  while (length > 0) {
    const size_t room = bufferSize - buffered;
    const size_t part = length < room ? length : room;
    telquar8::copyBytes(buffer + buffered, chars, part);
    buffered += part;
    chars += part;
    length -= part;
    if (buffered == bufferSize && !flush()) return -1;
  }
  return 0;
}

// Most texts fit in the room left, and that is all there is to do for them.
int32_t put(const char* chars, size_t length) {
  if (broken || buffer == nullptr || length >= bufferSize - buffered) return putInParts(chars, length);
  telquar8::copyBytes(buffer + buffered, chars, length);
  buffered += length;
  return 0;
}

int32_t put(const char* text) { return text == nullptr ? 0 : put(text, telquar8::textLength(text)); }

// Output written without OpenConsole, or never closed, still reaches standard output at exit (or dlclose).
__attribute__((destructor)) void flushAtExit() { flush(); }

}  // namespace

int32_t OpenConsole(void) {
  if (!consoleWritable()) return -1;
  broken = false;
  return 0;
}

int32_t Writes(const char* text) { return put(text); }

int32_t WriteLn(const char* text) { return put(text) == 0 ? put("\n", 1) : -1; }

int32_t CloseConsole(void) { return flush() ? 0 : -1; }

int16_t InNativeConsole(void) { return static_cast<int16_t>(consoleIsTerminal() ? -1 : 0); }
