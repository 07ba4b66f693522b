// RefusingEventLog.c: the event log of a copy of nolvet.exe whose ADVAPI32 import is renamed to this DLL.
// NOLVET_TEST_LOG_REFUSES chooses what the log refuses: "register" the source, anything else each entry;
// with "register-once" or "report-once" only the first such call is refused, and every entry after it is
// taken: its text goes to standard output as "logged: TEXT" and a line feed, so that a test whose standard
// error fails still sees it. NOLVET_TEST_LOG_ERROR, a decimal number, is the error a refusal leaves (by
// default access denied for the source, a full log for an entry). Every other import passes on to ADVAPI32
// itself (RefusingEventLog.def).
#include <windows.h>

#include <stdlib.h>

// What the log refuses ("register" or "report"), and whether only once.
static char refused[16];
static BOOL once;
static LONG refusals;  // made so far

static void Choose(void) {
  const DWORD length = GetEnvironmentVariableA("NOLVET_TEST_LOG_REFUSES", refused, sizeof refused);
  if (length == 0 || length >= sizeof refused) refused[0] = '\0';
  const DWORD stem = length > 5 && length < sizeof refused ? length - 5 : 0;
  once = stem > 0 && lstrcmpA(refused + stem, "-once") == 0;
  if (once) refused[stem] = '\0';
}

// Whether the call `what` is refused this time.
static BOOL Refuses(const char* what) {
  Choose();
  const BOOL named = lstrcmpA(what, "register") == 0 ? lstrcmpA(refused, "register") == 0
                                                     : !once || lstrcmpA(refused, "report") == 0;
  return named && (!once || InterlockedIncrement(&refusals) == 1);
}

static void Refuse(DWORD usual) {
  char number[16];
  const DWORD length = GetEnvironmentVariableA("NOLVET_TEST_LOG_ERROR", number, sizeof number);
  SetLastError(length > 0 && length < sizeof number ? strtoul(number, NULL, 10) : usual);
}

HANDLE WINAPI RefusingRegisterEventSourceA(LPCSTR server, LPCSTR source) {
  if (Refuses("register")) {
    Refuse(ERROR_ACCESS_DENIED);
    return NULL;
  }
  return RegisterEventSourceA(server, source);
}

BOOL WINAPI RefusingReportEventA(HANDLE log, WORD type, WORD category, DWORD event, PSID user, WORD count,
                                 DWORD size, LPCSTR* strings, LPVOID data) {
  (void)log, (void)type, (void)category, (void)event, (void)user, (void)size, (void)data;
  if (Refuses("report")) {
    Refuse(ERROR_LOG_FILE_FULL);
    return FALSE;
  }
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written;
  WriteFile(out, "logged: ", 8, &written, NULL);
  if (count > 0) WriteFile(out, strings[0], (DWORD)lstrlenA(strings[0]), &written, NULL);
  WriteFile(out, "\n", 1, &written, NULL);
  return TRUE;
}
