// Page.cpp: the texts of the response that are joined at run time.
#include "page/Page.h"

#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

bool WriteContentType(Outside& outside, RunError& error) {
  ShortText lineFeed;
  if (!CharFromCode(10, lineFeed, error)) return false;
  JoinedText line;
  line << kContentType << lineFeed.View() << lineFeed.View();
  return line.Whole(error) && outside.WriteLn(line.c_str(), error);
}

bool WriteBodyTag(Outside& outside, std::string_view quote, RunError& error) {
  JoinedText line;
  line << kBodyOpen << quote << kBackground << quote << kTextAttribute << quote << kForeground << quote
       << kTagEnd;
  return line.Whole(error) && outside.WriteLn(line.c_str(), error);
}

bool WriteFontLine(Outside& outside, std::string_view quote, RunError& error) {
  JoinedText line;
  line << kFontFace << quote << kFaceName << quote << kSizeAttribute << quote << kSize << quote << kTagEnd;
  return line.Whole(error) && outside.WriteLn(line.c_str(), error);
}

bool WriteColourTag(Outside& outside, std::string_view quote, RunError& error) {
  TextResult hex[3];  // red, green, blue: each drawn and turned into hex before the next is drawn
  for (TextResult& part : hex) {
    int32_t drawn = 0;
    int16_t value = 0;
    if (!outside.Random(0, 255, drawn, error) || !NarrowToInt16(drawn, value, error) ||
        !outside.CharToHex(value, part, error))
      return false;
  }
  JoinedText tag;
  tag << kFontColour << quote << kHash << hex[0].View() << hex[1].View() << hex[2].View() << quote << kTagEnd;
  return tag.Whole(error) && outside.Writes(tag.c_str(), error);
}

bool WriteLetter(Outside& outside, int16_t letterCode, RunError& error) {
  char letter;
  if (!CharOfCode(letterCode, letter, error)) return false;
  JoinedText piece;
  piece << std::string_view(&letter, 1) << kLetterSpace;
  return piece.Whole(error) && outside.Writes(piece.c_str(), error);
}

bool WriteLineEndingIn(Outside& outside, const char* text, std::string_view lineEnd, RunError& error) {
  JoinedText line;
  line << text << lineEnd;
  return line.Whole(error) && outside.WriteLn(line.c_str(), error);
}

bool HomeLink(const char* homePageUrl, JoinedText& link, RunError& error) {
  ShortText quote;
  if (!CharFromCode(34, quote, error)) return false;
  link << kAnchorOpen << quote.View() << homePageUrl << quote.View() << kTagEnd << homePageUrl
       << kAnchorClose;
  if (link.Whole(error)) return true;
  link.Clear();  // a link cut short is no link: the footer's line stays empty
  return false;
}

bool WriteVersionAndDateLine(Outside& outside, RunError& error) {
  int32_t version = 0;
  TextResult date;
  if (!outside.LibVersion(version, error) || !outside.PHPDateNow(nullptr, date, error)) return false;
  const ShortText versionText = FormatNumber(static_cast<double>(version) / 100);
  JoinedText line;
  line << kRunningVersion << versionText.View() << kTheDateIs << date.View() << kLineBreak << kCrLf;
  return line.Whole(error) && outside.WriteLn(line.c_str(), error);
}

}  // namespace nolvet::page
