// WindowsSystem.cpp: the system services on Windows: the Application event log, ExitProcess, LoadLibraryA
// and the system's length-prefixed strings.
#include <windows.h>  // first: the other system headers build on its types

#include <oleauto.h>

#include <cstring>
#include <vector>

#include "nolvet_events.h"

#include "platform/RunError.h"
#include "platform/System.h"

namespace nolvet::system {

namespace {

// The system's message for an error code. Some messages name the file they are about ("%1 is not a valid
// Win32 application."): each insert is filled with `file`.
std::string SystemMessage(DWORD code, const std::string& file) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  const std::string raw = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  LocalFree(text);
  std::string message;
  for (size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '%' || at + 1 == raw.size()) {
      message += raw[at];
    } else if (raw[at + 1] >= '1' && raw[at + 1] <= '9') {
      at += 1;
      while (at + 1 < raw.size() && raw[at + 1] >= '0' && raw[at + 1] <= '9') ++at;
      if (at + 1 < raw.size() && raw[at + 1] == '!') {  // a printf form: %1!s!
        const size_t close = raw.find('!', at + 2);
        if (close != std::string::npos) at = close;
      }
      message += file;
    } else {
      // %n and %r break the line and %0 ends the text: each becomes a space, trimmed at the end. %% and
      // the other escapes stand for their character.
      const char escaped = raw[++at];
      if (escaped == 'n' || escaped == 'r' || escaped == '0') {
        message += ' ';
      } else {
        message += escaped == 't' ? '\t' : escaped;
      }
    }
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

// The program's own folder, or an empty string when the system cannot name it.
std::wstring ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      const std::wstring file(path.data(), length);
      const size_t slash = file.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

// Set before anything else runs: a failing load or a crash must never raise a dialog that holds the
// request in a service session, and a telquar8.dll in the current folder must never be loaded. The folder
// given to SetDllDirectory takes the current folder's place in the search; the program's folder, the
// system folders and PATH stay. (An empty folder also removes the current one on Windows, but not under
// Wine, so the program's own folder is given.)
[[maybe_unused]] const bool kProcessPrepared = [] {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const std::wstring folder = ProgramFolder();
  SetDllDirectoryW(folder.empty() ? L"" : folder.c_str());
  return true;
}();

}  // namespace

void WriteEventLog(const std::string& text, std::optional<int32_t> type) {
  static HANDLE source = nullptr;  // registered at the first entry, kept for the run
  if (source == nullptr) {
    source = RegisterEventSourceA(nullptr, "nolvet");
    if (source == nullptr) {
      const DWORD code = GetLastError();
      throw RunError{kErrEventLogFailed, SystemMessage(code, "nolvet")};
    }
  }
  const char* strings[] = {text.c_str()};
  // The message table of nolvet.exe has one message for each type, both the entry's text alone.
  const bool error = type == 1;
  const WORD kind = error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
  const DWORD event = error ? NOLVET_EVENT_START_UP_FAILED : NOLVET_EVENT_RUN_ERROR;
  if (!ReportEventA(source, kind, 0, event, nullptr, 1, 0, strings, nullptr)) {
    const DWORD code = GetLastError();
    throw RunError{kErrEventLogFailed, SystemMessage(code, "nolvet")};
  }
}

void TerminateNow() { ExitProcess(1); }

void* BindFunction(const char* declaredFile, const char* function) {
  // Each declared name is loaded under its own name; the loader adds ".dll" to "telquar8" and hands both
  // the one module. A failed load is tried again at the next call.
  static HMODULE withExtension = nullptr;
  static HMODULE withoutExtension = nullptr;
  HMODULE& library = std::strchr(declaredFile, '.') != nullptr ? withExtension : withoutExtension;
  if (library == nullptr) {
    library = LoadLibraryA(declaredFile);
    if (library == nullptr) {
      const DWORD code = GetLastError();
      throw LibraryNotLoadedError(declaredFile, SystemMessage(code, declaredFile));
    }
  }
  FARPROC address = GetProcAddress(library, function);
  if (address == nullptr) {
    const DWORD code = GetLastError();
    throw EntryPointMissingError(function, declaredFile, SystemMessage(code, declaredFile));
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
