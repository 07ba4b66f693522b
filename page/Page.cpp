// Page.cpp: the texts of the response that are joined at run time.
#include "page/Page.h"

#include "page/JoinedText.h"
#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

void WriteContentType(Outside& outside) {
  JoinedText line;
  line << kContentType << CharFromCode(10) << CharFromCode(10);
  outside.WriteLn(line.c_str());
}

void WriteBodyTag(Outside& outside, const std::string& quote) {
  JoinedText line;
  line << kBodyOpen << quote << kBackground << quote << kTextAttribute << quote << kForeground << quote
       << kTagEnd;
  outside.WriteLn(line.c_str());
}

void WriteFontLine(Outside& outside, const std::string& quote) {
  JoinedText line;
  line << kFontFace << quote << kFaceName << quote << kSizeAttribute << quote << kSize << quote << kTagEnd;
  outside.WriteLn(line.c_str());
}

void WriteColourTag(Outside& outside, const std::string& quote) {
  TextResult red = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  TextResult green = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  TextResult blue = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  JoinedText tag;
  tag << kFontColour << quote << kHash << red.View() << green.View() << blue.View() << quote << kTagEnd;
  outside.Writes(tag.c_str());
}

void WriteLetter(Outside& outside, int16_t letterCode) {
  const char letter = CharOfCode(letterCode);
  JoinedText piece;
  piece << std::string_view(&letter, 1) << kLetterSpace;
  outside.Writes(piece.c_str());
}

void WriteLineEndingIn(Outside& outside, const char* text, std::string_view lineEnd) {
  JoinedText line;
  line << text << lineEnd;
  outside.WriteLn(line.c_str());
}

std::string HomeLink(const std::string& homePageUrl) {
  return kAnchorOpen + CharFromCode(34) + homePageUrl + CharFromCode(34) + kTagEnd + homePageUrl +
         kAnchorClose;
}

void WriteVersionAndDateLine(Outside& outside) {
  double version = static_cast<double>(outside.LibVersion()) / 100;
  TextResult date = outside.PHPDateNow(nullptr);
  std::string versionText = FormatNumber(version);
  JoinedText line;
  line << kRunningVersion << versionText << kTheDateIs << date.View() << kLineBreak << kCrLf;
  outside.WriteLn(line.c_str());
}

}  // namespace nolvet::page
