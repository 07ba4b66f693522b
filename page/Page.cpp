// Page.cpp: the texts of the response that are joined at run time.
#include "page/Page.h"

#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

void WriteContentType(Outside& outside) {
  outside.WriteLn(kContentType + CharFromCode(10) + CharFromCode(10));
}

std::string BodyTag(const std::string& quote) {
  return kBodyOpen + quote + kBackground + quote + kTextAttribute + quote + kForeground + quote + kTagEnd;
}

std::string FontLine(const std::string& quote) {
  return kFontFace + quote + kFaceName + quote + kSizeAttribute + quote + kSize + quote + kTagEnd;
}

void WriteColourTag(Outside& outside, const std::string& quote) {
  std::string red = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  std::string green = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  std::string blue = outside.CharToHex(NarrowToInt16(outside.Random(0, 255)));
  // Joined in one block: the tag is written for every letter, and a chain of + would grow it step by step.
  std::string tag;
  tag.reserve(sizeof kFontColour + sizeof kHash + sizeof kTagEnd + red.size() + green.size() + blue.size() +
              2 * quote.size());
  tag.append(kFontColour).append(quote).append(kHash).append(red).append(green).append(blue);
  tag.append(quote).append(kTagEnd);
  outside.Writes(tag);
}

void WriteLetter(Outside& outside, int16_t letterCode) {
  outside.Writes(CharFromCode(letterCode) + kLetterSpace);
}

std::string HomeLink(const std::string& homePageUrl) {
  return kAnchorOpen + CharFromCode(34) + homePageUrl + CharFromCode(34) + kTagEnd + homePageUrl +
         kAnchorClose;
}

void WriteVersionAndDateLine(Outside& outside) {
  double version = static_cast<double>(outside.LibVersion()) / 100;
  std::string date = outside.PHPDateNow(nullptr);
  std::string versionText = FormatNumber(version);
  outside.WriteLn(kRunningVersion + versionText + kTheDateIs + date + kLineBreak + kCrLf);
}

}  // namespace nolvet::page
