// LogTexts.h: every fixed text of the run's event-log entries, each written once, beside the response's
// texts in page/PageTexts.h. The run joins them with the error's number and description, the marker and the
// versions. (The presence probe's own entry is written with the probe, in support/IsDLLInstalled.cpp.)
#pragma once

namespace nolvet {

// The start-up gates' entries. The not-installed and console-failure entries begin with CR LF; the
// wrong-version entry has its CR LF between the two versions.
inline constexpr char kWrongVersionFound[] = "Wrong DLL version for this test program version v";
inline constexpr char kFound[] = " found";
inline constexpr char kVersionWanted[] = "I want version v";
inline constexpr char kNotInstalled[] = "DLL TELQUAR8.DLL is not installed or in the PATH";
inline constexpr char kProgramName[] = "NOLVET";
inline constexpr char kNoConsole[] = " Couldn't open a console window";

// The entry of Main's handler: CR LF, then "Error:5 (description) at line 40".
inline constexpr char kHandlerError[] = "Error:";
inline constexpr char kDescriptionOpen[] = " (";
inline constexpr char kAtLine[] = ") at line ";

}  // namespace nolvet
