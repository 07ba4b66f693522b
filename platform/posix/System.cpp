// System.cpp: the system services on Linux: the system log, the immediate exit, dlopen and the C allocator.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <link.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/RunError.h"
#include "platform/Runtime.h"
#include "platform/System.h"
#include "platform/TextRoom.h"
#include "platform/posix/LibraryFile.h"
#include "platform/posix/LinuxCalls.h"
#include "platform/posix/SystemLog.h"

namespace nolvet::system {

// An entry the log cannot take goes to standard error, which every web server keeps in its error log.
bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind /*kind*/, RunError& error) {
  if (SendToSystemLog(text, type == 1 ? LOG_ERR : LOG_INFO) || WriteToStandardError(text)) return true;
  return RaiseInvalidArgument(error);
}

void PrepareProcess() {}

void TerminateNow() { calls::ExitNow(1); }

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
constexpr char kLibraryFile[] = NOLVET_LIBRARY_FILE;
constexpr char kOwnCopy[] = NOLVET_LIBRARY_FOLDER NOLVET_LIBRARY_FILE;

// The loader's message about its last failure; it stays valid until the next call into the loader.
std::string_view LoaderMessage() {
  const char* message = dlerror();
  if (message == nullptr) return "unknown loader error";
  return TextOf(message);
}

// The loader's message when no file by the library's name is found.
constexpr char kNotFound[] = ": cannot open shared object file: No such file or directory";
constexpr char kNoMemory[] = "Cannot allocate memory";  // the system's message for ENOMEM

// The path through which the loader opens a file that a check holds open: the descriptor's own entry in
// /proc, which opens the very file the descriptor holds, whatever has been renamed over its path since.
class DescriptorPath {
 public:
  // The folder and a descriptor's digits always fit the room in place: nothing is cut, nothing spills.
  explicit DescriptorPath(int fd) { static_cast<void>(path_.Append(kFolder, IntegerText(fd).View())); }

  [[nodiscard]] const char* c_str() const { return path_.c_str(); }
  [[nodiscard]] std::string_view View() const { return path_.View(); }

 private:
  static constexpr char kFolder[] = "/proc/self/fd/";
  TextRoom<sizeof kFolder + ShortText::kRoom> path_;
};

// A loader's message that names the descriptor's path, in three pieces: the name put in its place.
struct Renamed {
  std::string_view before;
  std::string_view name;
  std::string_view after;
};

// Compared character by character: string_view::find would bind memchr and memcmp at every start for a
// message that only a failed load has.
Renamed Naming(std::string_view text, std::string_view alias, std::string_view name) {
  const char* message = text.data();
  for (size_t at = 0; at + alias.size() <= text.size(); ++at) {
    size_t same = 0;
    while (same < alias.size() && text[at + same] == alias[same]) ++same;
    if (same < alias.size()) continue;
    const size_t end = at + alias.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') continue;  // a longer number
    return {{message, at}, name, {message + end, text.size() - end}};  // substr would bring exceptions in
  }
  return {text, {}, {}};
}

int loadedThrough = -1;  // the descriptor that the library was loaded through, open for the run

// Loads the file at `path` (its characters followed by a NUL) that `held` holds open, through its descriptor,
// so that the loader maps the file that was checked; the error's message names `path`. Where the loader
// cannot open the descriptor's path itself (no /proc, or the held descriptor took the last one the process
// may have) the path is loaded as a plain dlopen would load it, the held descriptor let go in the second
// case: the run is never worse off for having held it. A file that the check could not open is the loader's
// to open, and to fail on.
void* LoadChecked(std::string_view path, HeldFile& held, const char* declaredFile, RunError& error) {
  if (held.Descriptor() >= 0) {
    const DescriptorPath alias(held.Descriptor());
    void* library = dlopen(alias.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library != nullptr) {
      loadedThrough = held.Descriptor();
      held.KeepForRun();
      return library;
    }
    const Renamed message = Naming(LoaderMessage(), alias.View(), path);
    RaiseLibraryNotLoaded(error, declaredFile, message.before, message.name, message.after);
    // Whether the loader could open the path at all, asked with the flags it opens a file with: read-only
    // (O_RDONLY, which is 0) and closed on exec.
    const int opened = calls::Open(alias.c_str(), O_CLOEXEC);
    if (opened >= 0) {
      calls::Close(opened);
      return nullptr;
    }
    if (calls::LastError() == EMFILE) held.LetGo();
  }
  void* library = dlopen(path.data(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
  } else {
    held.KeepForRun();
  }
  return library;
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

  [[nodiscard]] std::string_view View() const { return path_.View(); }
  // Whether the memory for a long path could not be had, so that the copy was not looked for.
  [[nodiscard]] bool OutOfMemory() const { return outOfMemory_; }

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
    char* link = static_cast<char*>(NewBlock(PATH_MAX));
    outOfMemory_ = link == nullptr;
    if (link == nullptr) return;
    static_cast<void>(Take(link, PATH_MAX));
    std::free(link);
  }

  // Reads the program's path into `room` characters at `link` and makes the copy's path from its folder;
  // false when the path does not fit them: a full buffer may be cut short.
  bool Take(char* link, size_t room) {
    ssize_t length = calls::ReadLink("/proc/self/exe", link, room);
    if (length < 0) return true;
    if (static_cast<size_t>(length) >= room) return false;
    while (length > 0 && link[length - 1] != '/') --length;
    const std::string_view folder(link, static_cast<size_t>(length));
    if (!folder.empty() && !path_.Append(folder, kOwnCopy)) outOfMemory_ = true;
    return true;
  }

  // A short path on the stack, where the loader's own frames then stay within the pages the start-up used;
  // a long one spills to the heap once. Empty when the program's path cannot be read, or that memory cannot
  // be had.
  TextRoom<kRoomInPlace> path_;
  bool outOfMemory_ = false;
};

// The loader's search by the bare name, made by the program: each folder that the loader would search, as
// the loader lists them (LD_LIBRARY_PATH, its tokens expanded, then the system's folders), with the
// library's name, looked at in that order, and the first file there loaded through its descriptor. The
// loader itself is never given the bare name, so that no file the program has not checked (one in the
// loader's glibc-hwcaps and other subfolders, or put in place after the look) is ever loaded; a file of
// another system is passed over as the loader passes it.
// dlinfo is looked up here rather than imported: the search is the rare path, and an import is bound at
// every start.
void* SearchFolders(const char* declaredFile, RunError& error) {
  void* program = dlopen(nullptr, RTLD_LAZY);
  const auto dlinfo = reinterpret_cast<decltype(&::dlinfo)>(dlsym(RTLD_DEFAULT, "dlinfo"));
  Dl_serinfo size;
  if (program == nullptr || dlinfo == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) {
    RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
    return nullptr;
  }
  auto* folders = static_cast<Dl_serinfo*>(NewBlock(size.dls_size));
  if (folders == nullptr) {
    RaiseLibraryNotLoaded(error, declaredFile, kNoMemory);
    return nullptr;
  }
  *folders = size;
  void* library = nullptr;
  bool searched = dlinfo(program, RTLD_DI_SERINFO, folders) == 0;
  if (!searched) RaiseLibraryNotLoaded(error, declaredFile, LoaderMessage());
  char path[PATH_MAX];
  constexpr size_t nameLength = sizeof kLibraryFile - 1;
  for (unsigned i = 0; searched && i < folders->dls_cnt; ++i) {
    const char* folder = folders->dls_serpath[i].dls_name;
    size_t length = TextOf(folder).size();
    if (length + 1 + nameLength >= sizeof path) continue;  // no file of that name can be opened there
    // The folder's characters alone: the name's copy below brings the NUL.
    CopyText(path, folder, length);
    if (length == 0 || path[length - 1] != '/') path[length++] = '/';
    std::memcpy(path + length, kLibraryFile, nameLength + 1);
    const std::string_view file(path, length + nameLength);
    const char* problem = nullptr;
    HeldFile held;
    switch (CheckLibraryFile(file, problem, held)) {
      case LibraryFile::kMissing:
      case LibraryFile::kOtherSystem:
        continue;
      case LibraryFile::kLoadable:
        library = LoadChecked(file, held, declaredFile, error);
        break;
      case LibraryFile::kRefused:
        RaiseLibraryRefused(error, declaredFile, file, TextOf(problem));
    }
    searched = false;
  }
  if (searched) RaiseLibraryNotLoaded(error, declaredFile, kLibraryFile, kNotFound);
  std::free(folders);
  return library;
}

// The program's own copy first; only when no file is there, the search by the bare name. A copy that is
// there but cannot be loaded is the error, and so is a file that the loader would hang or crash on, or
// that another user could have put there, which it is never given.
void* OpenLibrary(const char* declaredFile, RunError& error) {
  OwnCopyPath path;
  if (path.OutOfMemory()) {
    RaiseLibraryNotLoaded(error, declaredFile, kNoMemory);
    return nullptr;
  }
  if (!path.View().empty()) {
    const char* problem = nullptr;
    HeldFile held;
    switch (CheckLibraryFile(path.View(), problem, held)) {
      case LibraryFile::kMissing:
        break;
      case LibraryFile::kLoadable:
      case LibraryFile::kOtherSystem: {
        void* library = LoadChecked(path.View(), held, declaredFile, error);
        if (library == nullptr) error.MarkFileFound();
        return library;
      }
      case LibraryFile::kRefused:
        RaiseLibraryRefused(error, declaredFile, path.View(), TextOf(problem));
        error.MarkFileFound();
        return nullptr;
    }
  }
  return SearchFolders(declaredFile, error);
}

// A function missing from the library loaded through its descriptor: the loader's message names the
// descriptor's path, and the entry the file that the descriptor holds.
[[gnu::noinline]] void RaiseEntryPointMissingIn(const char* function, const char* declaredFile,
                                                RunError& error) {
  const std::string_view message = LoaderMessage();
  if (loadedThrough < 0) {
    RaiseEntryPointMissing(error, function, declaredFile, message);
    return;
  }
  const DescriptorPath alias(loadedThrough);
  char name[PATH_MAX];
  const ssize_t length = calls::ReadLink(alias.c_str(), name, sizeof name);
  const Renamed renamed =
      length > 0 && static_cast<size_t>(length) < sizeof name
          ? Naming(message, alias.View(), std::string_view(name, static_cast<size_t>(length)))
          : Renamed{message, {}, {}};
  RaiseEntryPointMissing(error, function, declaredFile, renamed.before, renamed.name, renamed.after);
}

}  // namespace

void* BindFunction(const char* declaredFile, const char* function, RunError& error) {
  static void* library = nullptr;  // kept once loaded; a failed load is tried again at the next call
  if (library == nullptr) library = OpenLibrary(declaredFile, error);
  if (library == nullptr) return nullptr;
  // No function of the library is at address 0, so a null address is a failed lookup, with its message
  // waiting in dlerror(); the loader's earlier messages were all taken when they were made.
  void* address = dlsym(library, function);
  if (address == nullptr) RaiseEntryPointMissingIn(function, declaredFile, error);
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
