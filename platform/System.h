// System.h: the operating-system services behind the real seam: the system log, immediate termination,
// loading the support library, and taking over the library's text results.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/EntryKind.h"
#include "platform/RunError.h"
#include "platform/TextResult.h"

namespace nolvet::system {

// One system-log entry under the name "nolvet": type 1 is an error, no type is information. A log with
// event IDs gives the entry the ID of its kind; syslog has none. Gives false, with the error filled in,
// when the log cannot take it.
bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error);

// Ends the process at once with status 1; nothing buffered is flushed.
[[noreturn]] void TerminateNow();

// Finds `function` in the file that the declared library name resolves to. Gives nullptr, with the error
// filled in, when the file cannot be loaded or lacks the function; the description keeps the loader's own
// message.
void* BindFunction(const char* declaredFile, const char* function, RunError& error);

// Takes over a length-prefixed text result of the library; the block is released when the result is dropped.
TextResult TakeText(char* text);

}  // namespace nolvet::system
