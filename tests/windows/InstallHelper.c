/* InstallHelper.c: install-helper.exe, what the installer tests do on Windows' side as an administrator's
 * tools would.
 *
 * install-helper.exe hold FILE SECONDS: loads FILE as a running program loads its DLL, prints "held" once
 * it has it, and keeps it until standard input ends (or, with exit code 4, the time is up).
 * install-helper.exe open FILE SECONDS: the same with FILE opened for reading and shared for reading alone,
 * as an editor or a virus scanner holds a document: it can be neither written nor deleted meanwhile.
 * install-helper.exe uninstall KEY: runs the QuietUninstallString of HKLM\...\Uninstall\KEY exactly as a
 * deployment tool does (CreateProcess with the command line as written), waits for that process alone,
 * prints its exit code and exits with it (which Wine hands on to Linux cut to its low byte).
 * install-helper.exe uninstall-string KEY ARGUMENTS: the same with the entry's UninstallString, ARGUMENTS
 * appended after a space, as an administrator's script does.
 * install-helper.exe pend FILE: has Windows delete FILE at the next restart (a pending rename of its own).
 * install-helper.exe link KEY: makes HKLM\KEY a registry link (volatile, gone at the next restart) to a key
 * that cannot be made, as no lasting key can be made in a volatile one: a key that nothing can be written
 * into. install-helper.exe unlink KEY takes it away.
 * install-helper.exe limited PROGRAM ARGUMENT...: runs PROGRAM as a standard user does, its token's
 * Administrators group for denying only, waits for it and exits with its exit code.
 * install-helper.exe click TITLE BUTTON...: for each BUTTON in turn, waits (60 s at most) for a window
 * whose title begins with TITLE (a wizard's page adds its own name) with a button of that text, and clicks
 * it; a message box's text (its static control, ID 0xFFFF) goes to standard output first, its lines
 * ended as the output's.
 * Exits 0 when every button was clicked. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static DWORD WINAPI Watchdog(LPVOID seconds) {
  Sleep((DWORD)(UINT_PTR)seconds * 1000);
  ExitProcess(4);
}

/* Says "held", then waits until standard input ends or the watchdog's time is up. */
static void Held(DWORD seconds) {
  printf("held\n");
  fflush(stdout);
  CreateThread(NULL, 0, Watchdog, (LPVOID)(UINT_PTR)seconds, 0, NULL);
  char byte;
  DWORD got;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, NULL) && got > 0) continue;
}

static int Hold(const char* file, DWORD seconds) {
  HMODULE library = LoadLibraryA(file);
  if (library == NULL) return 3;
  Held(seconds);
  FreeLibrary(library);
  return 0;
}

static int Open(const char* file, DWORD seconds) {
  HANDLE opened = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (opened == INVALID_HANDLE_VALUE) return 3;
  Held(seconds);
  CloseHandle(opened);
  return 0;
}

static int Uninstall(const char* key, const wchar_t* value, const char* arguments) {
  char path[512];
  snprintf(path, sizeof path, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", key);
  wchar_t command[2048];
  DWORD size = sizeof command - sizeof command[0];
  DWORD type = 0;
  HKEY entry;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &entry) != ERROR_SUCCESS)
    return 3;
  const LONG read = RegQueryValueExW(entry, value, NULL, &type, (BYTE*)command, &size);
  RegCloseKey(entry);
  if (read != ERROR_SUCCESS || type != REG_SZ) return 4;
  command[size / sizeof command[0]] = L'\0';
  if (arguments != NULL) {
    const size_t length = wcslen(command);
    snwprintf(command + length, sizeof command / sizeof command[0] - length, L" %hs", arguments);
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 5;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  printf("%lu\n", (unsigned long)code);
  return (int)code;
}

// The link's target: a key below a volatile one, which no key that outlives a restart can be made in.
static const char kVolatile[] = "Software\\nolvet-volatile";
static const wchar_t kTarget[] = L"\\Registry\\Machine\\Software\\nolvet-volatile\\target";

static int Link(const char* key) {
  HKEY parent;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVolatile, 0, NULL, REG_OPTION_VOLATILE,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &parent, NULL) != ERROR_SUCCESS)
    return 3;
  RegCloseKey(parent);
  /* The keys above the link are made lasting first: made on the way to the volatile link, they would be
   * volatile too, and refuse every lasting key below them until Wine's server ends. The Application
   * log's key is one of them once an MSI uninstall has taken its last source away, and with it the key. */
  char above[MAX_PATH];
  const char* last = strrchr(key, '\\');
  if (last == NULL || (size_t)(last - key) >= sizeof above) return 3;
  memcpy(above, key, (size_t)(last - key));
  above[last - key] = '\0';
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, above, 0, NULL, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, NULL, &parent, NULL) != ERROR_SUCCESS)
    return 3;
  RegCloseKey(parent);
  HKEY link;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                      KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY, NULL, &link, NULL) != ERROR_SUCCESS)
    return 3;
  const LONG set = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)kTarget,
                                  sizeof kTarget - sizeof kTarget[0]);
  RegCloseKey(link);
  return set == ERROR_SUCCESS ? 0 : 4;
}

static int Unlink(const char* key) {
  typedef LONG(WINAPI * DeleteKey)(HANDLE);
  const DeleteKey deleteKey =
      (DeleteKey)(void (*)(void))GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey");
  HKEY link;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, REG_OPTION_OPEN_LINK, DELETE | KEY_WOW64_64KEY, &link) !=
      ERROR_SUCCESS)
    return 3;
  const LONG deleted = deleteKey(link);
  RegCloseKey(link);
  if (deleted != 0) return 4;
  return RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kVolatile, KEY_WOW64_64KEY, 0) == ERROR_SUCCESS ? 0 : 5;
}

static int Limited(int count, char** arguments) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) return 3;
  SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
  SID_AND_ATTRIBUTES administrators = {NULL, 0};
  HANDLE limited;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                0, 0, 0, &administrators.Sid) ||
      !CreateRestrictedToken(token, 0, 1, &administrators, 0, NULL, 0, NULL, &limited))
    return 4;
  char command[2048];
  int length = snprintf(command, sizeof command, "\"%s\"", arguments[0]);
  for (int i = 1; i < count && length < (int)sizeof command; ++i)
    length += snprintf(command + length, sizeof command - length, " %s", arguments[i]);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessAsUserA(limited, NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    return 5;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return (int)code;
}

struct Search {
  const char* button;
  HWND found;
};

static BOOL CALLBACK FindButton(HWND child, LPARAM param) {
  struct Search* search = (struct Search*)param;
  char text[128];
  char type[64];
  GetClassNameA(child, type, sizeof type);
  GetWindowTextA(child, text, sizeof text);
  if (_stricmp(type, "Button") == 0 && strcmp(text, search->button) == 0 && IsWindowVisible(child) &&
      IsWindowEnabled(child)) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

struct Windows {
  const char* title;
  struct Search search;
};

static BOOL CALLBACK FindWindowWithButton(HWND window, LPARAM param) {
  struct Windows* windows = (struct Windows*)param;
  char title[256];
  GetWindowTextA(window, title, sizeof title);
  if (strncmp(title, windows->title, strlen(windows->title)) != 0 || !IsWindowVisible(window)) return TRUE;
  EnumChildWindows(window, FindButton, (LPARAM)&windows->search);
  return windows->search.found == NULL;
}

static int Click(const char* title, int count, char** buttons) {
  for (int i = 0; i < count; ++i) {
    struct Windows windows = {title, {buttons[i], NULL}};
    for (int tries = 0; tries < 600 && windows.search.found == NULL; ++tries) {
      EnumWindows(FindWindowWithButton, (LPARAM)&windows);
      if (windows.search.found == NULL) Sleep(100);
    }
    if (windows.search.found == NULL) {
      fprintf(stderr, "no button '%s' in a window '%s'\n", buttons[i], title);
      return 3;
    }
    /* A page that has just appeared takes its clicks once its window's thread is back in its message loop,
     * which answers a message sent to it only then. */
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(GetAncestor(windows.search.found, GA_ROOT), WM_NULL, 0, 0, SMTO_NORMAL, 60000,
                        &answer);
    char text[1024];
    const HWND message = GetDlgItem(GetAncestor(windows.search.found, GA_ROOT), 0xFFFF);
    if (message != NULL && GetWindowTextA(message, text, sizeof text) > 0) {
      for (char* end = text; (end = strchr(end, '\r')) != NULL;) memmove(end, end + 1, strlen(end));
      printf("%s\n", text);
      fflush(stdout);
    }
    PostMessageA(windows.search.found, BM_CLICK, 0, 0); /* a modal box it opens must not hold the click */
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "hold") == 0) return Hold(argv[2], strtoul(argv[3], NULL, 10));
  if (argc == 4 && strcmp(argv[1], "open") == 0) return Open(argv[2], strtoul(argv[3], NULL, 10));
  if (argc == 3 && strcmp(argv[1], "uninstall") == 0)
    return Uninstall(argv[2], L"QuietUninstallString", NULL);
  if (argc == 4 && strcmp(argv[1], "uninstall-string") == 0)
    return Uninstall(argv[2], L"UninstallString", argv[3]);
  if (argc == 3 && strcmp(argv[1], "pend") == 0)
    return MoveFileExA(argv[2], NULL, MOVEFILE_DELAY_UNTIL_REBOOT) ? 0 : 3;
  if (argc == 3 && strcmp(argv[1], "link") == 0) return Link(argv[2]);
  if (argc == 3 && strcmp(argv[1], "unlink") == 0) return Unlink(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "limited") == 0) return Limited(argc - 2, argv + 2);
  if (argc >= 4 && strcmp(argv[1], "click") == 0) return Click(argv[2], argc - 3, argv + 3);
  fprintf(stderr,
          "usage: install-helper.exe hold FILE SECONDS | open FILE SECONDS | uninstall KEY | "
          "uninstall-string KEY ARGUMENTS | pend FILE | link KEY | unlink KEY | limited PROGRAM ARGUMENT... "
          "| click TITLE BUTTON...\n");
  return 2;
}
