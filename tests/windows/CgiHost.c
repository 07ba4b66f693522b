/* CgiHost.c: cgi-host.exe PROGRAM [full-error], a program run as a CGI host on Windows runs it:
 * CreateProcess with standard input, output and error redirected to pipes. The output is copied to this
 * program's standard output byte for byte; standard error then gets "reads=N error-bytes=N exit=N", N reads
 * being how many pieces the output came in. With "full-error" the program's standard error is a pipe in
 * no-wait mode that is full from the start: each write to it succeeds and takes nothing. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

/* A no-wait pipe filled up: what it held before the program started is `filled` bytes. */
static BOOL FullPipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* inherit, DWORD* filled) {
  const char name[] = "\\\\.\\pipe\\cgi-host-full-error";
  *readEnd =
      CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, NULL);
  if (*readEnd == INVALID_HANDLE_VALUE) return FALSE;
  *writeEnd = CreateFileA(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, inherit, OPEN_EXISTING, 0, NULL);
  DWORD mode = PIPE_NOWAIT;
  if (*writeEnd == INVALID_HANDLE_VALUE || !SetNamedPipeHandleState(*writeEnd, &mode, NULL, NULL))
    return FALSE;
  static const char filler[256];
  *filled = 0;
  for (DWORD written = 1; written > 0; *filled += written) {
    if (!WriteFile(*writeEnd, filler, sizeof filler, &written, NULL)) return FALSE;
  }
  return TRUE;
}

int main(int argc, char** argv) {
  const BOOL fullError = argc == 3 && strcmp(argv[2], "full-error") == 0;
  if (argc != 2 && !fullError) return 2;
  _setmode(_fileno(stderr), _O_BINARY);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  DWORD filled = 0;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 1 << 20) ||
      !(fullError ? FullPipe(&errRead, &errWrite, &inherit, &filled)
                  : CreatePipe(&errRead, &errWrite, &inherit, 1 << 16))) {
    return 3;
  }
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process;
  char command[MAX_PATH + 2];
  snprintf(command, sizeof command, "\"%s\"", argv[1]);
  if (!CreateProcessA(argv[1], command, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &startup, &process)) {
    return 4;
  }
  CloseHandle(inRead);
  CloseHandle(inWrite); /* a GET request has no body */
  CloseHandle(outWrite);
  CloseHandle(errWrite);

  static char page[1 << 20];
  DWORD total = 0;
  int reads = 0;
  for (DWORD got;
       total < sizeof page && ReadFile(outRead, page + total, sizeof page - total, &got, NULL) && got > 0;) {
    total += got;
    ++reads;
  }
  char error[4096];
  DWORD errorBytes = 0;
  for (DWORD got; ReadFile(errRead, error, sizeof error, &got, NULL) && got > 0;) errorBytes += got;
  errorBytes -= filled;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);

  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), page, total, &written, NULL);
  fprintf(stderr, "reads=%d error-bytes=%lu exit=%lu\n", reads, (unsigned long)errorBytes,
          (unsigned long)code);
  return 0;
}
