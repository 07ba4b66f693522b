// PageTexts.h: every fixed text of the response, each written once (the event log's are in main/LogTexts.h).
// The writers join them with the texts that the run prepares (the double quote, the line feed, the home link)
// and with library results.
#pragma once

namespace nolvet::page {

// The header and the page frame.
inline constexpr char kContentType[] = "Content-Type: text/html";
inline constexpr char kHtmlOpen[] = "<html>";
inline constexpr char kHeadOpen[] = "<head>";
inline constexpr char kTitleLine[] = "<title>Visual BASIC CGI Alphabet</title>";
inline constexpr char kHeadClose[] = "</head>";
inline constexpr char kBodyOpen[] = "<body bgcolor=";
inline constexpr char kBackground[] = "#000000";
inline constexpr char kTextAttribute[] = " text=";
inline constexpr char kForeground[] = "#FFFFFF";
inline constexpr char kTagEnd[] = ">";
inline constexpr char kPageEnd[] = "</body></html>";

// The banner and the coloured alphabet.
inline constexpr char kFontFace[] = "<center><b><i><font face=";
inline constexpr char kFaceName[] = "Eras Ultra ITC";
inline constexpr char kSizeAttribute[] = " size=";
inline constexpr char kSize[] = "6";
inline constexpr char kBannerText[] =
    "A CGI program compiled in Visual BASIC 5<br> That prints ASCII characters 65 to 90";
inline constexpr char kBlockClose[] = "</font></i></b></center><br><br>";
inline constexpr char kFontColour[] = "<font color=";
inline constexpr char kHash[] = "#";
inline constexpr char kLetterSpace[] = "&nbsp;";
inline constexpr char kLetterEnd[] = "</font>";

// The footer. Two of its lines end in CR LF of their own.
inline constexpr char kCrLf[] = "\r\n";
inline constexpr char kDemoNotice[] = "<center><h2>This is a demo CGI program for Varnook (TELQUAR8.DLL)<br>";
inline constexpr char kAddInLine[] = "A VB 5/6 add-in DLL</h2><p>";
inline constexpr char kRunningVersion[] = " - Running DLL version ";
inline constexpr char kTheDateIs[] = " - the date is ";
inline constexpr char kLineBreak[] = "<br>";
inline constexpr char kRunModeLeadIn[] = "This program ";
inline constexpr char kConvertedNote[] =
    "has been successfully converted using LINK.EXE or EDITBIN.EXE /EDIT /SUBSYSTEML:CONSOLE<p>";
inline constexpr char kWindowedNote[] =
    "is running as a Windowed app adapted for spawned console output in a new window<br>";
inline constexpr char kNotConvertedNote[] =
    "It has not yet converted using version 5.12.8078 of LINK.EXE /EDIT /SUBSYSTEM:CONSOLE "
    "&lt;filename&gt;<br>";
inline constexpr char kWebServerNote[] =
    "Or it is running as a HTTP server CGI process - The InNativeConsole() function won't detect this<p>";
inline constexpr char kCentreEnd[] = "</center>";

// The home link: an anchor whose target and text are both the home-page address, then one blank.
inline constexpr char kAnchorOpen[] = "<a href=";
inline constexpr char kAnchorClose[] = "</a> ";

}  // namespace nolvet::page
