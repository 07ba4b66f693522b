// LogEntries.h: the event-log texts that the run's tests expect, written once for all of them.
#pragma once

#include <cstdint>
#include <string>

namespace nolvet::testing {

inline const std::string kNotInstalled = "\r\nDLL TELQUAR8.DLL is not installed or in the PATH";
inline const std::string kConsoleFailure = "\r\nNOLVET Couldn't open a console window";

// The wrong-version entry for a library that reports `found`, as the entry writes it.
inline std::string WrongVersion(const std::string& found) {
  return "Wrong DLL version for this test program version v" + found + " found\r\nI want version v1.19";
}

// The entry of the presence probe's own handler.
inline std::string ProbeEntry(int32_t number, const std::string& description) {
  return "Error " + std::to_string(number) + " - " + description + ") in IsDLLInstalled()";
}

// The entry of Main's handler for one error raised while the marker was in force.
inline std::string HandlerEntry(int32_t number, const std::string& description, int marker) {
  return "\r\nError:" + std::to_string(number) + " (" + description + ") at line " + std::to_string(marker);
}

}  // namespace nolvet::testing
