// MaskedPage.h: the page with what differs between two runs replaced, so that two pages compare: the
// letters' random colours and, unless both runs read the same clock in the same zone, the date.
#pragma once

#include <regex>
#include <string>

namespace nolvet::testing {

enum class Masked { kColoursAndDate, kColours };

inline std::string MaskedPage(const std::string& page, Masked masked = Masked::kColoursAndDate) {
  static const std::regex colour("<font color=\"#[0-9A-F]{6}\">");
  static const std::regex date("the date is [^<]*<");
  const std::string colours = std::regex_replace(page, colour, "<font color=\"#RRGGBB\">");
  return masked == Masked::kColours ? colours : std::regex_replace(colours, date, "the date is DATE<");
}

}  // namespace nolvet::testing
