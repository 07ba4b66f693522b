// RunError.h: the one error type of the run. Like the runtime's error object it carries a number and a
// description; every failing call raises it and the run's handler catches it between steps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace nolvet {

// Numbers of the errors that the program itself raises.
enum ErrorNumber : int32_t {
  kErrInvalidArgument = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrLibraryNotLoaded = 48,
  kErrEntryPointMissing = 453,
};

struct RunError {
  int32_t number;
  std::string description;
};

inline RunError InvalidArgumentError() { return {kErrInvalidArgument, "Invalid procedure call or argument"}; }
inline RunError OverflowError() { return {kErrOverflow, "Overflow"}; }
inline RunError OutOfMemoryError() { return {kErrOutOfMemory, "Out of memory"}; }

}  // namespace nolvet
