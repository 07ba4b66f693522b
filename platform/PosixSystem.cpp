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

void WriteEventLog(const std::string& text, std::optional<int32_t> type) {
  static bool opened = false;
  if (!opened) {
    openlog("nolvet", LOG_PID, LOG_USER);
    opened = true;
  }
  syslog(type == 1 ? LOG_ERR : LOG_INFO, "%s", text.c_str());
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

std::string LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

// The program's own copy of the library: what "$ORIGIN/" followed by kOwnCopy names, built from the
// program's folder as glibc finds it for $ORIGIN, in the one readlink of /proc/self/exe that glibc would
// make. A sanitizer's dlopen interceptor expands $ORIGIN against its own runtime's folder instead, so the
// program does it itself. Empty when the program's path cannot be read.
const char* OwnCopyPath() {
  static char path[PATH_MAX + sizeof kOwnCopy];
  static bool known = false;
  if (!known) {
    known = true;
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);  // a full buffer may be cut short
    while (length > 0 && length < PATH_MAX && path[length - 1] != '/') --length;
    if (length > 0 && length < PATH_MAX) {
      std::memcpy(path + length, kOwnCopy, sizeof kOwnCopy);
    } else {
      path[0] = '\0';
    }
  }
  return path;
}

// The program's own copy first; only when no file is there, the loader's search by the bare name
// (LD_LIBRARY_PATH, then the system folders). A copy that is there but cannot be loaded is the error.
void* OpenLibrary(const char* declaredFile) {
  const char* ownCopy = OwnCopyPath();
  if (ownCopy[0] != '\0') {
    void* library = dlopen(ownCopy, RTLD_LAZY | RTLD_LOCAL);
    if (library != nullptr) return library;
    std::string message = LoaderMessage();
    if (access(ownCopy, F_OK) == 0) throw LibraryNotLoadedError(declaredFile, message);
  }
  void* library = dlopen(kLibraryFile, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) throw LibraryNotLoadedError(declaredFile, LoaderMessage());
  return library;
}

}  // namespace

void* BindFunction(const char* declaredFile, const char* function) {
  static void* library = nullptr;  // kept once loaded; a failed load is tried again at the next call
  if (library == nullptr) library = OpenLibrary(declaredFile);
  dlerror();
  void* address = dlsym(library, function);
  if (address == nullptr) {
    throw EntryPointMissingError(function, declaredFile, LoaderMessage());
  }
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
