// RefusingEventLog.c: the event log of a copy of nolvet.exe whose ADVAPI32 import is renamed to this DLL.
// NOLVET_TEST_LOG_REFUSES chooses what the log refuses: "register" the source, anything else each entry;
// every other import passes on to ADVAPI32 itself (RefusingEventLog.def).
#include <windows.h>

static BOOL Refuses(const char* what) {
  char chosen[16];
  const DWORD length = GetEnvironmentVariableA("NOLVET_TEST_LOG_REFUSES", chosen, sizeof chosen);
  return length > 0 && length < sizeof chosen && lstrcmpA(chosen, what) == 0;
}

HANDLE WINAPI RefusingRegisterEventSourceA(LPCSTR server, LPCSTR source) {
  if (Refuses("register")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  return RegisterEventSourceA(server, source);
}

BOOL WINAPI RefusingReportEventA(HANDLE log, WORD type, WORD category, DWORD event, PSID user, WORD count,
                                 DWORD size, LPCSTR* strings, LPVOID data) {
  (void)log, (void)type, (void)category, (void)event, (void)user, (void)count, (void)size, (void)strings,
      (void)data;
  SetLastError(ERROR_LOG_FILE_FULL);
  return FALSE;
}
