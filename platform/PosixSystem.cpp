// PosixSystem.cpp: the system services on Linux: syslog, _exit, dlopen and the C allocator.
#include <dlfcn.h>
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

// Both declared names, "telquar8.dll" and "telquar8", name the one shared object.
constexpr const char* kLibraryFile = "libtelquar8.so";

std::string LoaderMessage() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

}  // namespace

void* BindFunction(const char* declaredFile, const char* function) {
  static void* library = nullptr;  // kept once loaded; a failed load is tried again at the next call
  if (library == nullptr) {
    library = dlopen(kLibraryFile, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
      throw RunError{kErrLibraryNotLoaded,
                     std::string("Error in loading DLL ") + declaredFile + ": " + LoaderMessage()};
    }
  }
  dlerror();
  void* address = dlsym(library, function);
  if (address == nullptr) {
    throw RunError{kErrEntryPointMissing, std::string("Can't find DLL entry point ") + function + " in " +
                                              declaredFile + ": " + LoaderMessage()};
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
