// Page.h: the writers of the response. Each writes one line (or, for the letter lines, one piece) through
// the seam; a writer that fails fills in the error and gives false, before anything of its line is written.
// The writers that call the seam take its type as a parameter, so that the real seam's calls are direct.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "page/PageTexts.h"
#include "platform/Outside.h"
#include "platform/Runtime.h"
#include "platform/Text.h"

namespace nolvet::page {

// The header field and the blank line that ends the header block, in one text; the line feeds are made
// here, so the header relies on nothing the run prepares.
template <typename Seam>
[[nodiscard]] bool WriteContentType(Seam& outside, RunError& error) {
  const std::optional<ShortText> lineFeed = CharFromCode(10, error);
  if (!lineFeed) return false;
  JoinedText line;
  return line.Join(error, kContentType, lineFeed->View(), lineFeed->View()) &&
         outside.WriteLn(line.c_str(), error);
}

template <typename Seam>
[[nodiscard]] bool WriteBodyTag(Seam& outside, char quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kBodyOpen, quote, kBackground, quote, kTextAttribute, quote, kForeground, quote,
                   kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
}

template <typename Seam>
[[nodiscard]] bool WriteFontLine(Seam& outside, char quote, RunError& error) {
  JoinedText line;
  return line.Join(error, kFontFace, quote, kFaceName, quote, kSizeAttribute, quote, kSize, quote, kTagEnd) &&
         outside.WriteLn(line.c_str(), error);
}

// One part of a letter's colour: drawn, narrowed to 16 bits and turned into hex. Inline: each letter takes
// three, and a call of its own would hand each result back through memory.
template <typename Seam>
[[gnu::always_inline]] inline std::optional<TextResult> ColourPart(Seam& outside, RunError& error) {
  const std::optional<int32_t> drawn = outside.Random(0, 255, error);
  if (!drawn) return std::nullopt;
  const std::optional<int16_t> value = NarrowToInt16(*drawn, error);
  if (!value) return std::nullopt;
  return outside.CharToHex(*value, error);
}

// Draws red, green and blue, each narrowed to 16 bits and turned into hex, then writes the colour tag.
template <typename Seam>
[[nodiscard]] bool WriteColourTag(Seam& outside, char quote, RunError& error) {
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

template <typename Seam>
[[nodiscard]] bool WriteLetter(Seam& outside, int16_t letterCode, RunError& error) {
  const std::optional<char> letter = CharOfCode(letterCode, error);
  if (!letter) return false;
  JoinedText piece;
  return piece.Join(error, *letter, kLetterSpace) && outside.Writes(piece.c_str(), error);
}

// A fixed text with a line end of its own (a line feed, or CR LF) before the line end of WriteLn.
template <typename Seam>
[[nodiscard]] bool WriteLineEndingIn(Seam& outside, std::string_view text, std::string_view lineEnd,
                                     RunError& error) {
  JoinedText line;
  return line.Join(error, text, lineEnd) && outside.WriteLn(line.c_str(), error);
}

// The home link, joined into `link`, which is left as it was (empty) when that fails.
[[nodiscard]] bool HomeLink(std::string_view homePageUrl, JoinedText& link, RunError& error);

// Asks the library again for its version, then for the date.
template <typename Seam>
[[nodiscard]] bool WriteVersionAndDateLine(Seam& outside, RunError& error) {
  const std::optional<int32_t> version = outside.LibVersion(error);
  const std::optional<TextResult> date = version ? outside.PHPDateNow(nullptr, error) : std::nullopt;
  if (!date) return false;
  const ShortText versionText = FormatNumber(static_cast<double>(*version) / 100);
  JoinedText line;
  return line.Join(error, kRunningVersion, versionText.View(), kTheDateIs, date->View(), kLineBreak, kCrLf) &&
         outside.WriteLn(line.c_str(), error);
}

}  // namespace nolvet::page
