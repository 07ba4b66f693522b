// System.cpp: the system services on Linux: the system log, _exit, dlopen and the C allocator.
#include <dlfcn.h>
#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/RunError.h"
#include "platform/System.h"
#include "platform/TextRoom.h"
#include "platform/posix/LibraryFile.h"
#include "platform/posix/SystemLog.h"

namespace nolvet::system {

// An entry the log cannot take goes to standard error, which every web server keeps in its error log.
bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind /*kind*/, RunError& error) {
  if (SendToSystemLog(text, type == 1 ? LOG_ERR : LOG_INFO) || WriteToStandardError(text)) return true;
  return RaiseInvalidArgument(error);
}

void PrepareProcess() {}

void TerminateNow() { _exit(1); }

namespace {

// Both declared names, "telquar8.dll" and "telquar8", name the one shared object. Where it lies relative to
// the program's folder is fixed at build time: beside the program in the build folder, the package's
// private library folder once installed (NOLVET_LIBRARY_FOLDER is then a path ending in '/').
#ifndef NOLVET_LIBRARY_FILE
#define NOLVET_LIBRARY_FILE "libtelquar8.so"
#endif
#ifndef NOLVET_LIBRARY_FOLDER
#define NOLVET_LIBRARY_FOLDER ""
#endif
constexpr const char* kLibraryFile = NOLVET_LIBRARY_FILE;
constexpr char kOwnCopy[] = NOLVET_LIBRARY_FOLDER NOLVET_LIBRARY_FILE;

// The loader's message about its last failure; it stays valid until the next call into the loader.
const char* LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

// The program's own copy of the library: what "$ORIGIN/" followed by kOwnCopy names, built from the
// program's folder as glibc finds it for $ORIGIN, in the one readlink of /proc/self/exe that glibc would
// make. A sanitizer's dlopen interceptor expands $ORIGIN against its own runtime's folder instead, so the
// program does it itself. Made afresh at each load, which succeeds once.
class OwnCopyPath {
  static_assert(sizeof kOwnCopy < 128,
                "the library's relative path leaves the program's folder room on the stack");

 public:
  OwnCopyPath() {
    if (!FromShortLink()) FromLongLink();
  }

  [[nodiscard]] const char* c_str() const { return path_.c_str(); }

 private:
  static constexpr size_t kRoomInPlace = 255;

  // The program's path read on the stack, in a frame of its own that is gone before the loader runs; false
  // when it does not fit there with kOwnCopy after it.
  [[gnu::noinline]] bool FromShortLink() {
    char link[kRoomInPlace + 1 - sizeof kOwnCopy];
    return Take(link, sizeof link);
  }

  // A long path is read again, into a block of the heap as long as any path.
  void FromLongLink() {
    char* link = static_cast<char*>(std::malloc(PATH_MAX));
    if (link == nullptr) return;
    static_cast<void>(Take(link, PATH_MAX));
    std::free(link);
  }

  // Reads the program's path into `room` characters at `link` and makes the copy's path from its folder;
  // false when the path does not fit them: a full buffer may be cut short.
  bool Take(char* link, size_t room) {
    ssize_t length = readlink("/proc/self/exe", link, room);
    if (length < 0) return true;
    if (static_cast<size_t>(length) >= room) return false;
    while (length > 0 && link[length - 1] != '/') --length;
    const std::string_view folder(link, static_cast<size_t>(length));
    if (!folder.empty()) static_cast<void>(path_.Append(folder, kOwnCopy));
    return true;
  }

  // A short path on the stack, where the loader's own frames then stay within the pages the start-up used;
  // a long one spills to the heap once. Empty when the program's path cannot be read, or that memory cannot
  // be had.
  TextRoom<kRoomInPlace> path_;
};

// The candidates of the loader's search by the bare name that the program can see, the folders of
// LD_LIBRARY_PATH, looked at in the loader's order up to the first file there. A folder named through the
// loader's own tokens ($ORIGIN and the like) is left to the loader. Gives false, with the error filled
// in, when that file is refused.
bool SearchedCandidateIsSound(const char* declaredFile, RunError& error) {
  const char* folders = std::getenv("LD_LIBRARY_PATH");
  if (folders == nullptr) return true;
  char path[PATH_MAX];
  while (*folders != '\0') {
    size_t length = 0;
    bool token = false;
    for (; folders[length] != '\0' && folders[length] != ':' && folders[length] != ';'; ++length)
      token = token || folders[length] == '$';
    const bool seen = !token && length + 1 + std::strlen(kLibraryFile) < sizeof path;
    if (seen) {
      // An empty folder is the current one, as the loader takes it.
      size_t at = 0;
      if (length == 0) path[at++] = '.';
      std::memcpy(path + at, folders, length);
      at += length;
      path[at++] = '/';
      std::memcpy(path + at, kLibraryFile, std::strlen(kLibraryFile) + 1);
      const char* problem = nullptr;
      HeldFile held;  // let go: the loader's search may yet take another file
      switch (CheckLibraryFile(path, problem, held)) {
        case LibraryFile::kMissing:
          break;
        case LibraryFile::kLoadable:
          return true;
        case LibraryFile::kRefused:
          return RaiseLibraryRefused(error, declaredFile, path, problem);
      }
    }
    folders += length;
    if (*folders != '\0') ++folders;
  }
  return true;
}

// The program's own copy first; only when no file is there, the loader's search by the bare name
// (LD_LIBRARY_PATH, then the system folders). A copy that is there but cannot be loaded is the error, and
// so is a file that the loader would hang or crash on, which it is never given.
void* OpenLibrary(const char* declaredFile, RunError& error) {
  OwnCopyPath path;
  const char* ownCopy = path.c_str();
  if (ownCopy[0] != '\0') {
    const char* problem = nullptr;
    HeldFile held;
    switch (CheckLibraryFile(ownCopy, problem, held)) {
      case LibraryFile::kMissing:
        break;
      case LibraryFile::kLoadable: {
        void* library = dlopen(ownCopy, RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
          RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
          error.MarkFileFound();
        } else {
          held.KeepForRun();
        }
        return library;
      }
      case LibraryFile::kRefused:
        RaiseLibraryRefused(error, declaredFile, ownCopy, problem);
        error.MarkFileFound();
        return nullptr;
    }
  }
  if (!SearchedCandidateIsSound(declaredFile, error)) return nullptr;
  void* library = dlopen(kLibraryFile, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
  return library;
}

}  // namespace

void* BindFunction(const char* declaredFile, const char* function, RunError& error) {
  static void* library = nullptr;  // kept once loaded; a failed load is tried again at the next call
  if (library == nullptr) library = OpenLibrary(declaredFile, error);
  if (library == nullptr) return nullptr;
  // No function of the library is at address 0, so a null address is a failed lookup, with its message
  // waiting in dlerror(); the loader's earlier messages were all taken when they were made.
  void* address = dlsym(library, function);
  if (address == nullptr) RaiseEntryPointMissing(error, function, declaredFile, LoaderMessage());
  return address;
}

namespace {

void ReleaseText(char* text) { std::free(text - sizeof(uint32_t)); }

}  // namespace

TextResult TakeText(char* text) {
  if (text == nullptr) return {};
  uint32_t length;
  std::memcpy(&length, text - sizeof length, sizeof length);
  return {text, length, ReleaseText};
}

}  // namespace nolvet::system
