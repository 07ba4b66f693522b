// LogEntries.h: the event-log texts that the run's tests expect, written once for all of them.
#pragma once

#include <cstdint>
#include <string>

namespace nolvet::testing {

inline const std::string kNotInstalled = "\r\nDLL TELQUAR8.DLL is not installed or in the PATH";
inline const std::string kConsoleFailure = "\r\nNOLVET Couldn't open a console window";

// The entry of Main's handler for one error raised while the marker was in force.
inline std::string HandlerEntry(int32_t number, const std::string& description, int marker) {
  return "\r\nError:" + std::to_string(number) + " (" + description + ") at line " + std::to_string(marker);
}

}  // namespace nolvet::testing
