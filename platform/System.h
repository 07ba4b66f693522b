// System.h: the operating-system services behind the real seam: the system log, immediate termination,
// loading the support library, taking over the library's text results, and the process's preparation.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EntryKind.h"
#include "platform/RunError.h"
#include "platform/Text.h"

namespace nolvet::system {

// One system-log entry under the name "nolvet": type 1 is an error, no type is information. A log with
// event IDs gives the entry the ID of its kind; syslog has none. An entry that the log cannot take goes to
// standard error as one line (platform/EntryLine.h); gives false, with the error filled in, only when that
// fails too.
[[nodiscard]] bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind kind,
                                 RunError& error);

// Prepares the process before anything else runs: the program's entry calls it first. On Windows no
// failure raises a dialog, and the current folder drops out of the library search; on Linux it does
// nothing.
void PrepareProcess();

// Ends the process at once with status 1; nothing buffered is flushed.
[[noreturn]] void TerminateNow();

// Finds `function` in the file that the declared library name resolves to. Gives nullptr, with the error
// filled in, when the file cannot be loaded or lacks the function; the description keeps the loader's own
// message.
[[nodiscard]] void* BindFunction(const char* declaredFile, const char* function, RunError& error);

// Takes over a length-prefixed text result of the library; the block is released when the result is dropped.
TextResult TakeText(char* text);

}  // namespace nolvet::system
