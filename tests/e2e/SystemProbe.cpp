// SystemProbe.cpp: the program's system services and binding, driven alone in a process of their own:
// NOLVET_PROBE=terminate ends the process through the immediate termination, with an exit handler and
// buffered output pending; NOLVET_PROBE=late-library calls LibVersion before and after the library file is
// put (from NOLVET_LATE_LIBRARY) into the folder NOLVET_LATE_FOLDER, and prints what each call gave and how
// many descriptors the failed load left open; NOLVET_PROBE=bind binds LibVersion once, with
// NOLVET_PROBE_MEMORY=none after taking all the memory there is (=N: all but a block of N bytes), and
// prints what it gave (the version, or the error and whether it marks the file as found) and how many
// descriptors the binding left open. With NOLVET_PROBE_FILES=N the binding has N descriptors at most; with
// NOLVET_PROBE_LOWEST_FREE=N the descriptors below N are kept busy, so that the binding's own are numbered
// from N (=0: standard input closed, so that the binding's first is 0); with NOLVET_PROBE_SWAP=fifo, =text or
// =cut, the first dlopen the binding makes first renames a FIFO, a text, or a copy of the library cut to half
// its length (=/path: a whole copy of that file), over NOLVET_PROBE_SWAP_PATH: what a rename between the
// check and the load would put in the loader's way; NOLVET_PROBE_DLINFO takes the loader's list of folders
// away (see dlsym below), and NOLVET_PROBE_REFUSE=NAME makes the binding's look-up of that C library
// function find nothing. NOLVET_PROBE_READLINK=N answers the binding's readlinkat with N, without the
// kernel: 0 is a link read as no characters, any other N the error N; =N=SIZE answers only a buffer of SIZE
// bytes, =N&BITS only one whose size has any of BITS set. A descriptor's path handed to the loader while
// that descriptor is not open ends the probe with status 4.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/RunError.h"
#include "platform/System.h"
#include "support/mTelquar8.h"
#include "tests/support/SystemAnswer.h"
#include "tests/support/WithoutMemory.h"

namespace {

// Puts what NOLVET_PROBE_SWAP names at NOLVET_PROBE_SWAP_PATH, by a rename; false when it could not.
bool Swap() {
  const char* kind = std::getenv("NOLVET_PROBE_SWAP");
  const char* path = std::getenv("NOLVET_PROBE_SWAP_PATH");
  if (kind == nullptr || path == nullptr) return true;
  const std::string part = std::string(path) + ".swap";
  if (std::strcmp(kind, "fifo") == 0) {
    if (mkfifo(part.c_str(), 0644) != 0) return false;
  } else if (std::strcmp(kind, "text") == 0) {
    FILE* text = std::fopen(part.c_str(), "w");
    if (text == nullptr || std::fputs("not a shared object\n", text) < 0 || std::fclose(text) != 0)
      return false;
  } else {
    const bool whole = kind[0] == '/';
    std::error_code failed;
    std::filesystem::copy_file(whole ? kind : path, part, failed);
    if (failed) return false;
    if (!whole) std::filesystem::resize_file(part, std::filesystem::file_size(part) / 2, failed);
    if (failed) return false;
  }
  return std::rename(part.c_str(), path) == 0;
}

}  // namespace

// The binding's dlopen, interposed: the swap, once, between the check and the loader's own open.
extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  static bool swapped = false;
  constexpr std::string_view kDescriptors = "/proc/self/fd/";
  if (file != nullptr && std::string_view(file).substr(0, kDescriptors.size()) == kDescriptors &&
      fcntl(static_cast<int>(std::strtol(file + kDescriptors.size(), nullptr, 10)), F_GETFD) < 0)
    _exit(4);
  if (file != nullptr && !swapped) {
    swapped = true;
    if (!Swap()) _exit(3);
  }
  return real(file, mode);
}

// The binding's dlsym, interposed: the function NOLVET_PROBE_REFUSE names is not found; with
// NOLVET_PROBE_DLINFO=missing the loader has no dlinfo to give (=silent: nor a message about it), with =size
// or =folders the dlinfo given fails at that request (the size of the loader's list of folders, or the list
// itself), with the loader's own message for a request it refuses. Every other look-up is the real one. Not
// in a sanitizer's build: its runtime looks its interceptors' targets up with RTLD_NEXT before it can run
// instrumented code, which an interposed dlsym can neither run nor forward as the runtime's own.
#if !defined(NOLVET_SANITIZE)
namespace {

using DlsymCall = void* (*)(void*, const char*);
using DlinfoCall = int (*)(void*, int, void*);

DlsymCall RealDlsym() {
  static const auto real = [] {
    void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (found == nullptr) found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    if (found == nullptr) _exit(3);
    return reinterpret_cast<DlsymCall>(found);
  }();
  return real;
}

int FailingDlinfo(void* handle, int request, void* argument) {
  static const auto real = reinterpret_cast<DlinfoCall>(RealDlsym()(RTLD_DEFAULT, "dlinfo"));
  const char* failing = std::getenv("NOLVET_PROBE_DLINFO");
  const int refused = std::strcmp(failing, "size") == 0 ? RTLD_DI_SERINFOSIZE : RTLD_DI_SERINFO;
  return real(handle, request == refused ? -1 : request, argument);
}

}  // namespace

extern "C" void* dlsym(void* handle, const char* name) {
  const char* refused = std::getenv("NOLVET_PROBE_REFUSE");
  if (refused != nullptr && handle == RTLD_DEFAULT && std::strcmp(name, refused) == 0) return nullptr;
  const char* failing = std::getenv("NOLVET_PROBE_DLINFO");
  if (failing == nullptr || handle != RTLD_DEFAULT || std::strcmp(name, "dlinfo") != 0)
    return RealDlsym()(handle, name);
  if (std::strcmp(failing, "missing") == 0) return RealDlsym()(handle, "nolvet_probe_no_dlinfo");
  if (std::strcmp(failing, "silent") == 0) {
    static_cast<void>(dlerror());  // no earlier message left waiting either
    return nullptr;
  }
  return reinterpret_cast<void*>(&FailingDlinfo);
}
#endif

namespace {

std::string Call(nolvet::mTelquar8& library) {
  nolvet::RunError error;
  auto libVersion = library.LibVersion.Bound(error);
  if (libVersion == nullptr)
    return "Error " + std::to_string(error.Number()) + " - " + std::string(error.Description());
  return std::to_string(libVersion());
}

// The lowest descriptor that is free: one more left open below it moves it up.
int LowestFree() {
  const int fd = dup(0);
  if (fd >= 0) close(fd);
  return fd;
}

// How many descriptors are open, looked at one by one (no allocation): one left open anywhere counts.
int OpenCount() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
  return count;
}

// Keeps descriptors 3 to `lowest` - 1 busy (on /dev/null), so that the binding's own descriptors have
// numbers of several digits, or descriptor 0 free for `lowest` 0; false when they could not all be had.
bool Occupy(int lowest) {
  if (lowest == 0) return close(0) == 0;  // standard input closed: the binding's first one is 0
  for (int fd = LowestFree(); fd >= 0 && fd < lowest; fd = LowestFree())
    if (open("/dev/null", O_RDONLY) != fd) return false;
  return LowestFree() == lowest;
}

// The filter that NOLVET_PROBE_READLINK asks for, in place; false when it cannot be set.
bool AnswerReadLink(const char* answer) {
  char* rest = nullptr;
  const auto error = static_cast<int>(std::strtol(answer, &rest, 10));
  const When when = *rest == '=' ? When::kEquals : *rest == '&' ? When::kHasBit : When::kAlways;
  const auto size = when == When::kAlways ? 0U : static_cast<uint32_t>(std::strtoul(rest + 1, nullptr, 10));
  return AnswerSystemCall(SYS_readlinkat, error, when, 3, size);
}

int LateLibrary() {
  const char* library = std::getenv("NOLVET_LATE_LIBRARY");
  const char* folder = std::getenv("NOLVET_LATE_FOLDER");
  if (library == nullptr || folder == nullptr) return 2;
  nolvet::mTelquar8 bound;
  const int freeBefore = LowestFree();
  std::string before = Call(bound);
  const int leftOpen = LowestFree() - freeBefore;
  // As an install puts a file in place: whole, under another name, then renamed over what was there.
  const std::filesystem::path target = std::filesystem::path(folder) / "libtelquar8.so";
  std::filesystem::copy_file(library, target.string() + ".part");
  std::filesystem::rename(target.string() + ".part", target);
  std::string after = Call(bound);
  return std::printf("%s\n%s\n%d\n", before.c_str(), after.c_str(), leftOpen) < 0 ? 2 : 0;
}

// Standard output written straight, so that nothing is allocated on the way.
bool Put(std::string_view text) {
  return write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}
bool Put(int number) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  return Put(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
}

int Bind() {
  const char* memory = std::getenv("NOLVET_PROBE_MEMORY");
  if (memory != nullptr && std::strcmp(memory, "none") == 0 && !nolvet::testing::TakeAllMemory()) return 2;
  if (memory != nullptr && std::strcmp(memory, "none") != 0) {
    void* spare = std::malloc(std::strtoul(memory, nullptr, 10));
    if (spare == nullptr || !nolvet::testing::TakeAllMemory()) return 2;
    std::free(spare);
  }
  if (const char* files = std::getenv("NOLVET_PROBE_FILES")) {
    close_range(3, ~0U, 0);  // none but the standard streams, whatever the test's runner passed on
    const rlim_t most = std::strtoul(files, nullptr, 10);
    const rlimit limit{most, most};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  }
  if (const char* lowest = std::getenv("NOLVET_PROBE_LOWEST_FREE")) {
    if (!Occupy(static_cast<int>(std::strtol(lowest, nullptr, 10)))) return 2;
  }
  if (const char* answer = std::getenv("NOLVET_PROBE_READLINK")) {
    if (!AnswerReadLink(answer)) return 2;
  }
  nolvet::mTelquar8 bound;
  nolvet::RunError error;
  const int openBefore = OpenCount();
  auto libVersion = bound.LibVersion.Bound(error);
  const int leftOpen = OpenCount() - openBefore;
  const bool written = libVersion != nullptr
                           ? Put(libVersion()) && Put("\n")
                           : Put("Error ") && Put(error.Number()) && Put(" - ") && Put(error.Description()) &&
                                 Put(error.FileFound() ? "\nfound\n" : "\nnot found\n");
  return written && Put(leftOpen) && Put("\n") ? 0 : 2;
}

void ExitHandler() { (void)std::fputs("the exit handlers ran\n", stdout); }

}  // namespace

int main() {
  const char* probe = std::getenv("NOLVET_PROBE");
  if (probe != nullptr && std::strcmp(probe, "late-library") == 0) return LateLibrary();
  if (probe != nullptr && std::strcmp(probe, "bind") == 0) return Bind();
  if (probe != nullptr && std::strcmp(probe, "terminate") == 0) {
    if (std::atexit(ExitHandler) != 0 || std::fputs("buffered before the termination\n", stdout) < 0)
      return 2;
    nolvet::system::TerminateNow();
  }
  return 2;
}
