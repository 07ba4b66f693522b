// LibraryFile.h: what the program asks of a library file before the loader has it. The loader's open of
// a FIFO waits for a writer for ever, and it maps a file cut short as far as its headers say, so that the
// first touch of a page past the file's end kills the process with SIGBUS. A file that another user could
// have written, or put in place, would run that user's code as the program's user.
#pragma once

#include <string_view>

namespace nolvet::system {

enum class LibraryFile {
  kMissing,      // nothing under that path: the search goes on
  kLoadable,     // for the loader to load, or to refuse with a message of its own
  kOtherSystem,  // an ELF file of another class or machine, which the loader's search passes over
  kRefused,      // the problem says why
};

// The descriptor of a file found loadable, open (close-on-exec) from the check until the outcome of its
// load is known. Closed when the holder ends, so that a failed load, tried again later, leaves none
// behind; kept for the rest of the run once the library is loaded, where closing it would only cost a
// system call.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  // The descriptor held, -1 for none.
  [[nodiscard]] int Descriptor() const { return fd_; }
  void KeepForRun() { fd_ = -1; }
  // Closes the descriptor now.
  void LetGo();

 private:
  friend LibraryFile CheckLibraryFile(std::string_view path, const char*& problem, HeldFile& held);
  int fd_ = -1;
};

// Looks at the file at `path`: a regular file, owned by root or by the program file's owner, writable by
// nobody else, in a folder that others cannot write unless it is sticky, and, when it is an ELF file of this
// system's class, no shorter than its program headers, its loaded segments and its section headers say. A
// refused file's `problem` is "not a regular file", "writable by others", "owned by another user", "in a
// folder writable by others" or "file too short"; the descriptor of a loadable file, or of one of another
// system, goes to `held`. A NUL follows the path's characters.
[[nodiscard]] LibraryFile CheckLibraryFile(std::string_view path, const char*& problem, HeldFile& held);

}  // namespace nolvet::system
