// WindowsSystem.cpp: the system services on Windows: the Application event log, ExitProcess, LoadLibraryA
// and the system's length-prefixed strings.
#include <windows.h>  // first: the other system headers build on its types

#include <oleauto.h>

#include <new>
#include <stdexcept>

#include "platform/RunError.h"
#include "platform/System.h"

namespace nolvet::system {

namespace {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

}  // namespace

void WriteEventLog(const std::string& text, std::optional<int32_t> type) {
  static HANDLE source = nullptr;  // registered at the first entry, kept for the run
  if (source == nullptr) source = RegisterEventSourceA(nullptr, "nolvet");
  if (source == nullptr) throw RunError{kErrEventLogFailed, SystemMessage(GetLastError())};
  const char* strings[] = {text.c_str()};
  const WORD kind = type == 1 ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
  if (!ReportEventA(source, kind, 0, 0, nullptr, 1, 0, strings, nullptr)) {
    throw RunError{kErrEventLogFailed, SystemMessage(GetLastError())};
  }
}

void TerminateNow() { ExitProcess(1); }

void* BindFunction(const char* declaredFile, const char* function) {
  try {
    // Each declared name is loaded under its own name; the loader adds ".dll" to "telquar8" and hands both
    // the one module. A failed load is tried again at the next call.
    static HMODULE withExtension = nullptr;
    static HMODULE withoutExtension = nullptr;
    HMODULE& library =
        std::string(declaredFile).find('.') != std::string::npos ? withExtension : withoutExtension;
    if (library == nullptr) {
      library = LoadLibraryA(declaredFile);
      if (library == nullptr) {
        throw RunError{kErrLibraryNotLoaded, std::string("Error in loading DLL ") + declaredFile + ": " +
                                                 SystemMessage(GetLastError())};
      }
    }
    FARPROC address = GetProcAddress(library, function);
    if (address == nullptr) {
      throw RunError{kErrEntryPointMissing, std::string("Can't find DLL entry point ") + function + " in " +
                                                declaredFile + ": " + SystemMessage(GetLastError())};
    }
    return reinterpret_cast<void*>(address);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  }
}

std::string TakeText(char* text) {
  if (text == nullptr) return {};
  const BSTR block = reinterpret_cast<BSTR>(text);
  struct Release {
    BSTR block;
    ~Release() { SysFreeString(block); }
  } release{block};
  try {
    return std::string(text, SysStringByteLen(block));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError();
  } catch (const std::length_error&) {
    throw OutOfMemoryError();
  }
}

}  // namespace nolvet::system
