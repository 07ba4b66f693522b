/* limit.c: the benchmark's limit, nolvet's run written as directly as C allows. It binds libtelquar8.so as
 * the program does, looks up the same ten functions at their first calls, makes the same library calls in
 * the same order and writes the same bytes. Every line is a literal or joined on the stack; each text
 * result is copied out and its block freed. It keeps no event log: any failure just ends it with status 1. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define FONT_LINE "<center><b><i><font face=\"Eras Ultra ITC\" size=\"6\">"
#define BLOCK_CLOSE "</font></i></b></center><br><br>"

static void* library;

static void* Bind(const char* name) {
  void* function = dlsym(library, name);
  if (function == NULL) exit(1);
  return function;
}

/* The pointer types of the ten functions, and one pointer each, found at its first call. */
typedef int32_t (*NoArgument)(void);
typedef int32_t (*TextArgument)(const char*);
typedef int32_t (*Seed)(int32_t);
typedef int32_t (*Draw)(int32_t, int32_t);
typedef char* (*Hex)(int16_t);
typedef char* (*Date)(const char*);
typedef int16_t (*Mode)(void);

/* Copies a text result to `to`, at most `room` characters, frees its block and gives the length copied. */
static size_t Take(char* text, char* to, size_t room) {
  uint32_t length;
  if (text == NULL) return 0;
  memcpy(&length, text - sizeof length, sizeof length);
  if (length > room) length = (uint32_t)room;
  memcpy(to, text, length);
  free(text - sizeof length);
  return length;
}

static size_t Append(char* line, size_t at, const char* text, size_t length) {
  memcpy(line + at, text, length);
  return at + length;
}
#define APPEND(line, at, literal) Append(line, at, literal, sizeof literal - 1)

int main(void) {
  library = dlopen("$ORIGIN/libtelquar8.so", RTLD_LAZY | RTLD_LOCAL);
  if (library == NULL) library = dlopen("libtelquar8.so", RTLD_LAZY | RTLD_LOCAL);
  if (library == NULL) return 1;

  NoArgument libVersion;
  *(void**)&libVersion = Bind("LibVersion"); /* the POSIX way round a pedantic C */
  libVersion();                              /* the presence probe */
  if (libVersion() < 119) return 1;
  NoArgument openConsole;
  *(void**)&openConsole = Bind("OpenConsole");
  if (openConsole() == -1) return 1;

  TextArgument writeLn;
  *(void**)&writeLn = Bind("WriteLn");
  writeLn("Content-Type: text/html\n\n");
  writeLn("<html>");
  writeLn("<head>");
  writeLn("<title>Visual BASIC CGI Alphabet</title>");
  writeLn("</head>");
  writeLn("<body bgcolor=\"#000000\" text=\"#FFFFFF\">");

  Seed randomise;
  *(void**)&randomise = Bind("Randomise");
  randomise(0);
  writeLn(FONT_LINE);
  writeLn("A CGI program compiled in Visual BASIC 5<br> That prints ASCII characters 65 to 90");
  writeLn(BLOCK_CLOSE);
  writeLn(FONT_LINE);

  Draw random = NULL;
  Hex charToHex = NULL;
  TextArgument writes = NULL;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char tag[64];
    size_t at = APPEND(tag, 0, "<font color=\"#");
    for (int component = 0; component < 3; ++component) {
      if (random == NULL) *(void**)&random = Bind("Random");
      int32_t value = random(0, 255);
      if (value < INT16_MIN || value > INT16_MAX) return 1;
      if (charToHex == NULL) *(void**)&charToHex = Bind("CharToHex");
      at += Take(charToHex((int16_t)value), tag + at, 8);
    }
    at = APPEND(tag, at, "\">");
    tag[at] = '\0';
    if (writes == NULL) *(void**)&writes = Bind("Writes");
    writes(tag);
    char piece[] = {letter, '&', 'n', 'b', 's', 'p', ';', '\0'};
    writes(piece);
    writeLn("</font>");
  }
  writeLn(BLOCK_CLOSE);

  writeLn("<center><h2>This is a demo CGI program for Varnook (TELQUAR8.DLL)<br>");
  writeLn("A VB 5/6 add-in DLL</h2><p>\r\n");
  writeLn("<a href=\"" BENCH_HOME_PAGE_URL "\">" BENCH_HOME_PAGE_URL "</a> ");
  {
    int32_t version = libVersion();
    Date phpDateNow;
    *(void**)&phpDateNow = Bind("PHPDateNow");
    char line[512];
    size_t at = APPEND(line, 0, " - Running DLL version ");
    /* The version in hundredths, written as nolvet formats it: 134 is 1.34, 120 is 1.2, 100 is 1. */
    uint32_t magnitude = version < 0 ? 0U - (uint32_t)version : (uint32_t)version;
    char digits[16];
    size_t count = 0;
    uint32_t whole = magnitude / 100;
    if (version < 0) line[at++] = '-';
    do {
      digits[count++] = (char)('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    while (count > 0) line[at++] = digits[--count];
    uint32_t fraction = magnitude % 100;
    if (fraction != 0) {
      line[at++] = '.';
      line[at++] = (char)('0' + fraction / 10);
      if (fraction % 10 != 0) line[at++] = (char)('0' + fraction % 10);
    }
    at = APPEND(line, at, " - the date is ");
    at += Take(phpDateNow(NULL), line + at, sizeof line - at - sizeof "<br>\r\n");
    at = APPEND(line, at, "<br>\r\n");
    line[at] = '\0';
    writeLn(line);
  }
  writeLn("This program ");
  Mode inNativeConsole;
  *(void**)&inNativeConsole = Bind("InNativeConsole");
  if (inNativeConsole() != 0) {
    writeLn("has been successfully converted using LINK.EXE or EDITBIN.EXE /EDIT /SUBSYSTEML:CONSOLE<p>\n");
  } else {
    writeLn("is running as a Windowed app adapted for spawned console output in a new window<br>\n");
    writeLn(
        "It has not yet converted using version 5.12.8078 of LINK.EXE /EDIT /SUBSYSTEM:CONSOLE "
        "&lt;filename&gt;<br>\n");
    writeLn(
        "Or it is running as a HTTP server CGI process - The InNativeConsole() function won't detect "
        "this<p>\n");
  }
  writeLn("</center>");
  writeLn("</body></html>");
  NoArgument closeConsole;
  *(void**)&closeConsole = Bind("CloseConsole");
  closeConsole();
  return 0;
}
