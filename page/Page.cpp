// Page.cpp: the texts of the response that are joined at run time.
#include "page/Page.h"

#include <optional>
#include <utility>

#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

bool WriteContentType(Outside& outside, RunError& error) {
  const std::optional<ShortText> lineFeed = CharFromCode(10, error);
  if (!lineFeed) return false;
  JoinedText line;
  return line.Join(error, kContentType, lineFeed->View(), lineFeed->View()) &&
         outside.WriteLn(line.c_str(), error);
}

bool WriteBodyTag(Outside& outside, char quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kBodyOpen, quote, kBackground, quote, kTextAttribute, quote, kForeground, quote,
                   kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
}

bool WriteFontLine(Outside& outside, char quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kFontFace, quote, kFaceName, quote, kSizeAttribute, quote, kSize, quote, kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
}

namespace {

// One part of a letter's colour: drawn, narrowed to 16 bits and turned into hex. Inline: each letter takes
// three.
inline std::optional<TextResult> ColourPart(Outside& outside, RunError& error) {
  const std::optional<int32_t> drawn = outside.Random(0, 255, error);
  if (!drawn) return std::nullopt;
  const std::optional<int16_t> value = NarrowToInt16(*drawn, error);
  if (!value) return std::nullopt;
  return outside.CharToHex(*value, error);
}

}  // namespace

bool WriteColourTag(Outside& outside, char quote, RunError& error) {
  const std::optional<TextResult> red = ColourPart(outside, error);
  if (!red) return false;
  const std::optional<TextResult> green = ColourPart(outside, error);
  if (!green) return false;
  const std::optional<TextResult> blue = ColourPart(outside, error);
  if (!blue) return false;
  JoinedText tag;
  return tag.Join(error, kFontColour, quote, kHash, red->View(), green->View(), blue->View(), quote,
                  kTagEnd) &&
         outside.Writes(tag.c_str(), error);
}

bool WriteLetter(Outside& outside, int16_t letterCode, RunError& error) {
  const std::optional<char> letter = CharOfCode(letterCode, error);
  if (!letter) return false;
  JoinedText piece;
  return piece.Join(error, *letter, kLetterSpace) && outside.Writes(piece.c_str(), error);
}

bool WriteLineEndingIn(Outside& outside, std::string_view text, std::string_view lineEnd, RunError& error) {
  JoinedText line;
  return line.Join(error, text, lineEnd) && outside.WriteLn(line.c_str(), error);
}

bool HomeLink(std::string_view homePageUrl, JoinedText& link, RunError& error) {
  const std::optional<ShortText> quote = CharFromCode(34, error);
  return quote && link.Join(error, kAnchorOpen, quote->View(), homePageUrl, quote->View(), kTagEnd,
                            homePageUrl, kAnchorClose);
}

bool WriteVersionAndDateLine(Outside& outside, RunError& error) {
  const std::optional<int32_t> version = outside.LibVersion(error);
  const std::optional<TextResult> date = version ? outside.PHPDateNow(nullptr, error) : std::nullopt;
  if (!date) return false;
  const ShortText versionText = FormatNumber(static_cast<double>(*version) / 100);
  JoinedText line;
  return line.Join(error, kRunningVersion, versionText.View(), kTheDateIs, date->View(), kLineBreak, kCrLf) &&
         outside.WriteLn(line.c_str(), error);
}

}  // namespace nolvet::page
