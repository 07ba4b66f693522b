// System.h: the operating-system services behind the real seam: the system log, immediate termination,
// loading the support library, and taking over the library's text results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/TextResult.h"

namespace nolvet::system {

// One system-log entry under the name "nolvet": type 1 is an error, no type is information.
void WriteEventLog(const std::string& text, std::optional<int32_t> type);

// Ends the process at once with status 1; nothing buffered is flushed.
[[noreturn]] void TerminateNow();

// Finds `function` in the file that the declared library name resolves to. Raises RunError when the
// file cannot be loaded or lacks the function; the description keeps the loader's own message.
void* BindFunction(const char* declaredFile, const char* function);

// Takes over a length-prefixed text result of the library; the block is released when the result is dropped.
TextResult TakeText(char* text);

}  // namespace nolvet::system
