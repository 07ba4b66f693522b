// PosixSystem.cpp: the system services on Linux: syslog, _exit, dlopen and the C allocator.
#include <dlfcn.h>
#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/RunError.h"
#include "platform/System.h"

namespace nolvet::system {

// syslog reports nothing back: an entry that the log cannot take is lost without a word.
bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind /*kind*/, RunError& /*error*/) {
  static bool opened = false;
  if (!opened) {
    openlog("nolvet", LOG_PID, LOG_USER);
    opened = true;
  }
  syslog(type == 1 ? LOG_ERR : LOG_INFO, "%s", text);
  return true;
}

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
// program does it itself. Made afresh at each load, which succeeds once: a short path on the stack, where
// the loader's own frames then stay within the pages the start-up used; a long one (read again) on the
// heap. Empty when the program's path cannot be read.
class OwnCopyPath {
  static_assert(sizeof kOwnCopy < 128,
                "the library's relative path leaves the program's folder room on the stack");

 public:
  OwnCopyPath() {
    if (Find(inline_, sizeof inline_ - sizeof kOwnCopy)) return;
    long_ = static_cast<char*>(std::malloc(PATH_MAX + sizeof kOwnCopy));
    path_ = long_ != nullptr && Find(long_, PATH_MAX) ? long_ : "";
  }
  OwnCopyPath(const OwnCopyPath&) = delete;
  OwnCopyPath& operator=(const OwnCopyPath&) = delete;
  ~OwnCopyPath() {
    if (long_ != nullptr) std::free(long_);
  }

  const char* c_str() const { return path_; }

 private:
  // False when the program's path does not fit `room` characters: a full buffer may be cut short.
  static bool Find(char* path, size_t room) {
    ssize_t length = readlink("/proc/self/exe", path, room);
    if (length < 0) {
      path[0] = '\0';
      return true;
    }
    if (static_cast<size_t>(length) >= room) return false;
    while (length > 0 && path[length - 1] != '/') --length;
    if (length > 0) {
      std::memcpy(path + length, kOwnCopy, sizeof kOwnCopy);
    } else {
      path[0] = '\0';
    }
    return true;
  }

  char inline_[256];
  char* long_ = nullptr;
  const char* path_ = inline_;
};

// The program's own copy first; only when no file is there, the loader's search by the bare name
// (LD_LIBRARY_PATH, then the system folders). A copy that is there but cannot be loaded is the error.
void* OpenLibrary(const char* declaredFile, RunError& error) {
  const OwnCopyPath path;
  const char* ownCopy = path.c_str();
  if (ownCopy[0] != '\0') {
    void* library = dlopen(ownCopy, RTLD_LAZY | RTLD_LOCAL);
    if (library != nullptr) return library;
    // Taken before access(), which may change what the loader's message would say.
    RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
    if (access(ownCopy, F_OK) == 0) {
      error.MarkFileFound();
      return nullptr;
    }
  }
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
