/* EventViewer.c: event-viewer.exe, what the tests see of the registry through Windows' own calls.
 *
 * event-viewer.exe render SOURCE ID: renders one entry as Event Viewer does, the entry's text read from
 * standard input. It finds the source's key below the Application log (the registry ignores case; the
 * key's own name is printed), reads EventMessageFile and TypesSupported, loads the expanded file as data
 * and formats message ID from its message table with the text as the one insert. Prints key=, file-type=,
 * file=, types= lines, then text= and the rendered text to the end.
 * event-viewer.exe render-file FILE ID: the same rendering through FILE's message table, without a source.
 * event-viewer.exe keys: prints every key that an install may add, one a line; exits 3 when it finds none
 * below HKLM\Software, which always has some.
 * event-viewer.exe values KEY...: for each KEY, a line "[HKLM\KEY]", then each of its values as
 * NAME=TYPE:DATA, one a line (a DWORD in decimal, the strings of a REG_MULTI_SZ each ended by "|"); nothing
 * when there is no such key. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kApplicationLog[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

/* The number of subkeys printed. */
static DWORD PrintSubkeys(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  char name[256];
  DWORD index = 0;
  for (;; ++index) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    printf("HKLM\\%s\\%s\n", path, name);
  }
  RegCloseKey(key);
  return index;
}

static void PrintValues(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  printf("[HKLM\\%s]\n", path);
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[4096];
    DWORD nameLength = sizeof name;
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, NULL, &type, data, &dataLength) != ERROR_SUCCESS) break;
    data[dataLength] = 0;
    if (type == REG_DWORD && dataLength == 4) {
      printf("%s=REG_DWORD:%lu\n", name, (unsigned long)*(DWORD*)data);
    } else if (type == REG_MULTI_SZ) {
      printf("%s=REG_MULTI_SZ:", name);
      for (DWORD at = 0; at < dataLength; ++at) putchar(data[at] == 0 ? '|' : data[at]);
      putchar('\n');
    } else {
      printf("%s=%s:%s\n", name,
             type == REG_SZ          ? "REG_SZ"
             : type == REG_EXPAND_SZ ? "REG_EXPAND_SZ"
                                     : "other",
             (const char*)data);
    }
  }
  RegCloseKey(key);
}

static int RenderFrom(const char* file, DWORD id, const char* text);

static const char* StandardInput(void) {
  static char text[65536];
  const size_t length = fread(text, 1, sizeof text - 1, stdin);
  text[length] = '\0';
  return text;
}

static int Render(const char* source, DWORD id) {
  const char* text = StandardInput();

  HKEY log;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kApplicationLog, 0, KEY_READ, &log) != ERROR_SUCCESS) return 2;
  char name[256] = "";
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(log, index, name, &nameLength, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) {
      printf("key=\n");
      return 3;
    }
    if (_stricmp(name, source) == 0) break;
  }
  printf("key=%s\n", name);
  HKEY entry;
  if (RegOpenKeyExA(log, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) return 4;

  char file[MAX_PATH] = "";
  DWORD fileType = 0;
  DWORD fileSize = sizeof file - 1;
  RegQueryValueExA(entry, "EventMessageFile", NULL, &fileType, (BYTE*)file, &fileSize);
  printf("file-type=%s\nfile=%s\n",
         fileType == REG_EXPAND_SZ ? "REG_EXPAND_SZ"
         : fileType == REG_SZ      ? "REG_SZ"
                                   : "other",
         file);
  DWORD types = 0;
  DWORD typesSize = sizeof types;
  DWORD typesType = 0;
  RegQueryValueExA(entry, "TypesSupported", NULL, &typesType, (BYTE*)&types, &typesSize);
  printf("types=%lu\n", typesType == REG_DWORD ? (unsigned long)types : 0ul);

  char expanded[MAX_PATH];
  if (ExpandEnvironmentStringsA(file, expanded, sizeof expanded) == 0) return 5;
  return RenderFrom(expanded, id, text);
}

/* The entry's text rendered through the message table of FILE: "text=" and what FormatMessage made. */
static int RenderFrom(const char* file, DWORD id, const char* text) {
  HMODULE messages = LoadLibraryExA(file, NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (messages == NULL) return 6;
  DWORD_PTR inserts[] = {(DWORD_PTR)text};
  char* rendered = NULL;
  const DWORD renderedLength = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, messages,
      id, 0, (char*)&rendered, 0, (va_list*)inserts);
  if (renderedLength == 0) {
    printf("not-rendered=%lu\n", (unsigned long)GetLastError());
    return 7;
  }
  printf("text=");
  fwrite(rendered, 1, renderedLength, stdout);
  LocalFree(rendered);
  return 0;
}

int main(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY); /* the text's CR LF pairs as they are */
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 4 && strcmp(argv[1], "render") == 0) return Render(argv[2], strtoul(argv[3], NULL, 0));
  if (argc == 4 && strcmp(argv[1], "render-file") == 0)
    return RenderFrom(argv[2], strtoul(argv[3], NULL, 0), StandardInput());
  if (argc == 2 && strcmp(argv[1], "keys") == 0) {
    const DWORD software = PrintSubkeys("Software");
    PrintSubkeys("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    PrintSubkeys(kApplicationLog);
    return software > 0 ? 0 : 3; /* HKLM\Software always has keys: none is a failed look */
  }
  if (argc >= 3 && strcmp(argv[1], "values") == 0) {
    for (int i = 2; i < argc; ++i) PrintValues(argv[i]);
    return 0;
  }
  fprintf(stderr, "usage: event-viewer.exe render SOURCE ID | keys | values KEY...\n");
  return 2;
}
