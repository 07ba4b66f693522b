// RunError.h: the one error object of the run. Like the runtime's error object it carries a number and a
// description. A call that fails fills in the error it is handed and gives false (or, when it gives a value,
// no value); the run's handler reports it. Nothing of the run throws: the program carries no exception
// runtime, which a process started afresh for every request would load and bind each time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/TextRoom.h"

namespace nolvet {

// The number of every error the program raises. The Windows event log, failing, raises the runtime's
// "Invalid procedure call or argument" with the system's message as its description.
enum ErrorNumber : int32_t {
  kErrInvalidArgument = 5,
  kErrEventLogFailed = kErrInvalidArgument,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrLibraryNotLoaded = 48,
  kErrEntryPointMissing = 453,
};

class RunError {
 public:
  // Room for a loader's message about the longest path a system takes, with the sentence around it.
  static constexpr size_t kDescriptionRoom = 8191;

  RunError() = default;

  [[nodiscard]] int32_t Number() const { return number_; }
  [[nodiscard]] std::string_view Description() const { return description_.View(); }

  // A library whose file is there but cannot be loaded raises the number and text of a missing one; this
  // mark, cleared by the next Raise, tells the two apart for the log's event ID.
  void MarkFileFound() { fileFound_ = true; }
  [[nodiscard]] bool FileFound() const { return fileFound_; }

  // Fills the error in, its description joined from `pieces`, and gives false for the failing call to
  // return. Out of line and cold: only a failing call takes it, and its callers stay short.
  [[gnu::cold, gnu::noinline]] bool Raise(int32_t number, std::initializer_list<std::string_view> pieces) {
    number_ = number;
    fileFound_ = false;
    size_t length = 0;
    for (std::string_view piece : pieces) length += piece.size();
    description_.Clear();
    description_.AppendCut(length > kRoomInPlace ? kDescriptionRoom : kRoomInPlace, pieces);
    return false;
  }

 private:
  static constexpr size_t kRoomInPlace = 255;  // the run's own descriptions, and most loaders' messages

  int32_t number_ = 0;
  bool fileFound_ = false;
  // A description longer than its room in place spills to the heap, and is cut at kDescriptionRoom there;
  // should that memory not be had, it is cut at the room in place.
  TextRoom<kRoomInPlace> description_;
};

inline bool RaiseInvalidArgument(RunError& error) {
  return error.Raise(kErrInvalidArgument, {"Invalid procedure call or argument"});
}
inline bool RaiseOverflow(RunError& error) { return error.Raise(kErrOverflow, {"Overflow"}); }
inline bool RaiseOutOfMemory(RunError& error) { return error.Raise(kErrOutOfMemory, {"Out of memory"}); }

// The binding's two errors, on every system; the message, given in up to three pieces so that a name can
// be put in its place within it, is the system loader's own.
inline bool RaiseLibraryNotLoaded(RunError& error, const char* declaredFile, std::string_view message,
                                  std::string_view name = {}, std::string_view rest = {}) {
  return error.Raise(kErrLibraryNotLoaded,
                     {"Error in loading DLL ", TextOf(declaredFile), ": ", message, name, rest});
}
// A file that the program would not hand to the loader, and why.
inline bool RaiseLibraryRefused(RunError& error, const char* declaredFile, std::string_view path,
                                std::string_view problem) {
  return error.Raise(kErrLibraryNotLoaded,
                     {"Error in loading DLL ", TextOf(declaredFile), ": ", path, ": ", problem});
}
inline bool RaiseEntryPointMissing(RunError& error, const char* function, const char* declaredFile,
                                   std::string_view message, std::string_view name = {},
                                   std::string_view rest = {}) {
  return error.Raise(kErrEntryPointMissing, {"Can't find DLL entry point ", TextOf(function), " in ",
                                             TextOf(declaredFile), ": ", message, name, rest});
}

}  // namespace nolvet
