// ConsoleCapture.h: what the library's console wrote while a piece of test code ran, on either system.
//
// On Linux the body runs in a forked child whose standard output is a pipe, and the child's exit flushes
// what the library still holds (ChildProcess.h). On Windows the body runs in the test's own process with
// its standard output handle set to a pipe that a thread drains; CloseConsole afterwards stands for the
// flush at exit, and the console is opened again for the next test.
#ifndef TELQUAR8_TESTS_CONSOLE_CAPTURE_H
#define TELQUAR8_TESTS_CONSOLE_CAPTURE_H

#include <string>

#include "telquar8.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "ChildProcess.h"
#endif

struct Captured {
  bool succeeded = false;  // the body gave 0
  int status = 0;          // what it gave, or how the child ended
  std::string output;
};

enum class Reader { Present, Gone };

#if defined(_WIN32)

namespace console_capture {
struct Drain {
  HANDLE from;
  std::string text;
};
inline DWORD WINAPI DrainAll(void* argument) {
  auto* drain = static_cast<Drain*>(argument);
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(drain->from, chunk, sizeof chunk, &got, nullptr) && got > 0) drain->text.append(chunk, got);
  return 0;
}
}  // namespace console_capture

template <typename Body>
Captured Capture(Body body, Reader reader = Reader::Present) {
  Captured captured;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 4096)) return captured;
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  console_capture::Drain drain{readEnd, {}};
  HANDLE thread = nullptr;
  if (reader == Reader::Gone)
    CloseHandle(readEnd);
  else
    thread = CreateThread(nullptr, 0, console_capture::DrainAll, &drain, 0, nullptr);
  captured.status = body();
  captured.succeeded = captured.status == 0;
  CloseConsole();
  OpenConsole();
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  CloseHandle(writeEnd);
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(readEnd);
  }
  captured.output = drain.text;
  return captured;
}

#else

template <typename Body>
Captured Capture(Body body, Reader reader = Reader::Present) {
  const ChildRun run = RunInChild(body, reader == Reader::Gone ? ChildOutput::GoneReader : ChildOutput::Pipe);
  Captured captured;
  captured.succeeded = run.Succeeded();
  captured.status = run.status;
  captured.output = run.output;
  return captured;
}

#endif

#endif
