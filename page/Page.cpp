// Page.cpp: the texts of the response that are joined at run time.
#include "page/Page.h"

#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

bool WriteContentType(Outside& outside, RunError& error) {
  ShortText lineFeed;
  if (!CharFromCode(10, lineFeed, error)) return false;
  JoinedText line;
  return line.Join(error, kContentType, lineFeed.View(), lineFeed.View()) &&
         outside.WriteLn(line.c_str(), error);
}

bool WriteBodyTag(Outside& outside, std::string_view quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kBodyOpen, quote, kBackground, quote, kTextAttribute, quote, kForeground, quote,
                   kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
}

bool WriteFontLine(Outside& outside, std::string_view quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kFontFace, quote, kFaceName, quote, kSizeAttribute, quote, kSize, quote, kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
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
  return tag.Join(error, kFontColour, quote, kHash, hex[0].View(), hex[1].View(), hex[2].View(), quote,
                  kTagEnd) &&
         outside.Writes(tag.c_str(), error);
}

bool WriteLetter(Outside& outside, int16_t letterCode, RunError& error) {
  char letter;
  if (!CharOfCode(letterCode, letter, error)) return false;
  JoinedText piece;
  return piece.Join(error, std::string_view(&letter, 1), kLetterSpace) &&
         outside.Writes(piece.c_str(), error);
}

bool WriteLineEndingIn(Outside& outside, std::string_view text, std::string_view lineEnd, RunError& error) {
  JoinedText line;
  return line.Join(error, text, lineEnd) && outside.WriteLn(line.c_str(), error);
}

bool HomeLink(std::string_view homePageUrl, JoinedText& link, RunError& error) {
  ShortText quote;
  if (!CharFromCode(34, quote, error)) return false;
  return link.Join(error, kAnchorOpen, quote.View(), homePageUrl, quote.View(), kTagEnd, homePageUrl,
                   kAnchorClose);
}

bool WriteVersionAndDateLine(Outside& outside, RunError& error) {
  int32_t version = 0;
  TextResult date;
  if (!outside.LibVersion(version, error) || !outside.PHPDateNow(nullptr, date, error)) return false;
  const ShortText versionText = FormatNumber(static_cast<double>(version) / 100);
  JoinedText line;
  return line.Join(error, kRunningVersion, versionText.View(), kTheDateIs, date.View(), kLineBreak, kCrLf) &&
         outside.WriteLn(line.c_str(), error);
}

}  // namespace nolvet::page
