// RunError.h: the one error type of the run. Like the runtime's error object it carries a number and a
// description; every failing call raises it, and the run's handlers take the runtime's own exceptions as
// RunError too (ErrorFrom).
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace nolvet {

// The number of every error the program raises. The Windows event log, failing, raises the runtime's
// "Invalid procedure call or argument" with the system's message as its description.
enum ErrorNumber : int32_t {
  kErrInvalidArgument = 5,
  kErrEventLogFailed = kErrInvalidArgument,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrLibraryNotLoaded = 48,
  kErrInternal = 51,
  kErrEntryPointMissing = 453,
};

struct RunError {
  int32_t number;
  std::string description;
};

inline RunError InvalidArgumentError() { return {kErrInvalidArgument, "Invalid procedure call or argument"}; }
inline RunError OverflowError() { return {kErrOverflow, "Overflow"}; }
inline RunError OutOfMemoryError() { return {kErrOutOfMemory, "Out of memory"}; }

// The binding's two errors, on every system; `message` is the system loader's own.
inline RunError LibraryNotLoadedError(const char* declaredFile, const std::string& message) {
  return {kErrLibraryNotLoaded, std::string("Error in loading DLL ") + declaredFile + ": " + message};
}
inline RunError EntryPointMissingError(const char* function, const char* declaredFile,
                                       const std::string& message) {
  return {kErrEntryPointMissing,
          std::string("Can't find DLL entry point ") + function + " in " + declaredFile + ": " + message};
}

// The run's error for an exception of the language's runtime, the one place where those become RunError:
// memory or a text's size running out is error 7, anything else an internal error. Both descriptions fit
// in a string without allocating, so the conversion holds when memory is gone.
inline RunError ErrorFrom(const std::exception& foreign) {
  if (dynamic_cast<const std::bad_alloc*>(&foreign) != nullptr ||
      dynamic_cast<const std::length_error*>(&foreign) != nullptr) {
    return OutOfMemoryError();
  }
  return {kErrInternal, "Internal error"};
}

}  // namespace nolvet
