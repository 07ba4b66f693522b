// System.cpp: the system services on Windows: the Application event log, ExitProcess, LoadLibraryA
// and the system's length-prefixed strings.
#include <windows.h>  // first: the other system headers build on its types

#include <oleauto.h>

#include <cstring>
#include <iterator>
#include <string_view>

#include "nolvet_events.h"

#include "platform/EntryLine.h"
#include "platform/RunError.h"
#include "platform/System.h"
#include "platform/windows/SystemTexts.h"

namespace nolvet::system {

namespace {

// The system's message for the error of the call that has just failed. Some messages name the file they
// are about ("%1 is not a valid Win32 application."): each insert is filled with `file`.
class LastErrorMessage : public SystemMessage {
 public:
  explicit LastErrorMessage(const char* file);
};

LastErrorMessage::LastErrorMessage(const char* file) {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  Shape(std::string_view(text, length), file, code);  // no text at all when the call fails
  LocalFree(text);
}

// A relative PATH entry ("." or "bin", say) is searched from the current folder and would bring it back,
// so the program's own PATH keeps only the fully qualified entries.
void KeepFullyQualifiedPathEntries() {
  static wchar_t path[32768];  // the longest value a variable takes
  const DWORD length = GetEnvironmentVariableW(L"PATH", path, std::size(path));
  if (KeepFullyQualified(path, length, std::size(path))) SetEnvironmentVariableW(L"PATH", path);
}

// An entry the event log refuses goes to standard error as one line, which the web server keeps in its
// error log; the log's own failure is raised only when that fails too.
bool EventLogFailed(const char* text, RunError& error) {
  const LastErrorMessage message("nolvet");
  const EntryLine line(text);
  const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE &&
      WriteFile(standardError, line.Data(), static_cast<DWORD>(line.Size()), &written, nullptr) &&
      written == line.Size())
    return true;
  return error.Raise(kErrEventLogFailed, {message.View()});
}

}  // namespace

bool WriteEventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) {
  static HANDLE source = nullptr;  // registered at the first entry, kept for the run
  if (source == nullptr) {
    source = RegisterEventSourceA(nullptr, "nolvet");
    if (source == nullptr) return EventLogFailed(text, error);
  }
  const char* strings[] = {text};
  // The message table of nolvet.exe has one message for each kind of entry, each the entry's text alone.
  static constexpr DWORD kEvents[kEntryKindCount] = {
      NOLVET_EVENT_LIBRARY_MISSING, NOLVET_EVENT_LIBRARY_DAMAGED,     NOLVET_EVENT_FUNCTION_MISSING,
      NOLVET_EVENT_LIBRARY_TOO_OLD, NOLVET_EVENT_CONSOLE_UNAVAILABLE, NOLVET_EVENT_PROBE_ERROR,
      NOLVET_EVENT_RUN_ERROR};
  const WORD eventType = type == 1 ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
  const DWORD event = kEvents[static_cast<int>(kind)];
  if (!ReportEventA(source, eventType, 0, event, nullptr, 1, 0, strings, nullptr))
    return EventLogFailed(text, error);
  return true;
}

// A failing load or a crash must never raise a dialog that holds the request in a service session, and a
// telquar8.dll in the current folder must never be loaded. The folder given to SetDllDirectory takes the
// current folder's place in the search; the program's folder, the system folders and PATH stay. (An empty
// folder also removes the current one on Windows, but not under Wine, so the program's own folder is given;
// an empty one only when the system cannot name it.)
void PrepareProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  KeepFullyQualifiedPathEntries();
  static wchar_t folder[32768];  // the longest path the system names
  const DWORD length = GetModuleFileNameW(nullptr, folder, std::size(folder));
  folder[FolderLength(folder, length, std::size(folder))] = L'\0';
  SetDllDirectoryW(folder);
}

void TerminateNow() { ExitProcess(1); }

void* BindFunction(const char* declaredFile, const char* function, RunError& error) {
  // Each declared name is loaded under its own name; the loader adds ".dll" to "telquar8" and hands both
  // the one module. A failed load is tried again at the next call.
  static HMODULE withExtension = nullptr;
  static HMODULE withoutExtension = nullptr;
  HMODULE& library = std::strchr(declaredFile, '.') != nullptr ? withExtension : withoutExtension;
  if (library == nullptr) {
    library = LoadLibraryA(declaredFile);
    if (library == nullptr) {
      const bool fileFound = GetLastError() != ERROR_MOD_NOT_FOUND;  // read before anything resets it
      RaiseLibraryNotLoaded(error, declaredFile, LastErrorMessage(declaredFile).View());
      if (fileFound) error.MarkFileFound();
      return nullptr;
    }
  }
  FARPROC address = GetProcAddress(library, function);
  if (address == nullptr) {
    RaiseEntryPointMissing(error, function, declaredFile, LastErrorMessage(declaredFile).View());
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

namespace {

void ReleaseText(char* text) { SysFreeString(reinterpret_cast<BSTR>(text)); }

}  // namespace

TextResult TakeText(char* text) {
  if (text == nullptr) return {};
  return {text, SysStringByteLen(reinterpret_cast<BSTR>(text)), ReleaseText};
}

}  // namespace nolvet::system
