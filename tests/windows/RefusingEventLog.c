// RefusingEventLog.c: an advapi32.dll whose event log refuses every entry, loaded by nolvet.exe in place of
// the system's through WINEDLLOVERRIDES="advapi32=n". Built with REFUSE_SOURCE the source cannot be
// registered; without it the source is registered and each report fails. The program's other imports from
// advapi32 fail as a system without a cryptographic provider would.
#define WIN32_LEAN_AND_MEAN
#define _ADVAPI32_  // this library defines the functions that windows.h declares as imports
#include <windows.h>

static char registered;  // the one source handed out, by its address

BOOL WINAPI CryptAcquireContextA(ULONG_PTR* provider, LPCSTR container, LPCSTR name, DWORD type, DWORD flags) {
  (void)provider, (void)container, (void)name, (void)type, (void)flags;
  SetLastError(NTE_PROV_TYPE_NOT_DEF);
  return FALSE;
}

BOOL WINAPI CryptGenRandom(ULONG_PTR provider, DWORD length, BYTE* buffer) {
  (void)provider, (void)length, (void)buffer;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI CryptReleaseContext(ULONG_PTR provider, DWORD flags) {
  (void)provider, (void)flags;
  return TRUE;
}

HANDLE WINAPI RegisterEventSourceA(LPCSTR server, LPCSTR source) {
  (void)server, (void)source;
#if defined(REFUSE_SOURCE)
  SetLastError(ERROR_ACCESS_DENIED);
  return NULL;
#else
  return &registered;
#endif
}

BOOL WINAPI ReportEventA(HANDLE log, WORD type, WORD category, DWORD event, PSID user, WORD count, DWORD size,
                         LPCSTR* strings, LPVOID data) {
  (void)type, (void)category, (void)event, (void)user, (void)count, (void)size, (void)strings, (void)data;
  SetLastError(log == &registered ? ERROR_LOG_FILE_FULL : ERROR_INVALID_HANDLE);
  return FALSE;
}
