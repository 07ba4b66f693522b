/* SyslogRecorder.c: preloaded in front of the program, it records openlog and syslog calls to the file
 * named by NOLVET_SYSLOG_RECORD instead of sending them to the system log. Each record is a header line,
 * "openlog <option> <facility> <ident-length>" or "syslog <priority> <format-length> <text-length>",
 * followed by the raw bytes (ident, or format then text) and a newline. */
#define _GNU_SOURCE
/* It defines syslog and vsyslog itself, which fortify's inline wrappers of the same names would replace. */
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

static void Record(const char* header, const char* first, size_t firstLength, const char* second,
                   size_t secondLength) {
  const char* path = getenv("NOLVET_SYSLOG_RECORD");
  if (path == NULL) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  size_t total = strlen(header) + firstLength + secondLength + 1;
  char* block = malloc(total);
  if (block != NULL) {
    size_t at = strlen(header);
    memcpy(block, header, at);
    memcpy(block + at, first, firstLength);
    memcpy(block + at + firstLength, second, secondLength);
    block[total - 1] = '\n';
    if (write(fd, block, total) < 0) { /* nothing to do in a test recorder */
    }
    free(block);
  }
  close(fd);
}

void openlog(const char* ident, int option, int facility) {
  char header[96];
  size_t length = ident != NULL ? strlen(ident) : 0;
  snprintf(header, sizeof header, "openlog %d %d %zu\n", option, facility, length);
  Record(header, ident != NULL ? ident : "", length, "", 0);
}

void vsyslog(int priority, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(NULL, 0, format, copy);
  va_end(copy);
  if (length < 0) return;
  char* text = malloc((size_t)length + 1);
  if (text == NULL) return;
  vsnprintf(text, (size_t)length + 1, format, args);
  char header[96];
  snprintf(header, sizeof header, "syslog %d %zu %d\n", priority, strlen(format), length);
  Record(header, format, strlen(format), text, (size_t)length);
  free(text);
}

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
  (void)flag;
  vsyslog(priority, format, args);
}
