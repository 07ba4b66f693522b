// SystemLog.h: the system log on Linux, written by the program itself to the socket /dev/log: syslog(3)
// can neither say that an entry was lost nor bound its wait, and a log that stops reading would hold up
// the run, and the web server's worker with it, for ever.
#pragma once

namespace nolvet::system {

// Sends one entry as the local log daemons read it ("<priority>time nolvet[pid]: text", facility user)
// at `level` (LOG_ERR or LOG_INFO). The socket is opened at the first entry and kept. A full queue, or a
// stream log that does not take the connection, is waited for at most half a second in the whole run;
// once that is spent, an entry the log cannot take at once is not waited for. Gives false when the entry
// did not reach the log: no socket, refused, or still full.
[[nodiscard]] bool SendToSystemLog(const char* text, int level);

// Writes the entry to standard error as one line (platform/EntryLine.h); gives false when that fails too.
[[nodiscard]] bool WriteToStandardError(const char* text);

}  // namespace nolvet::system
