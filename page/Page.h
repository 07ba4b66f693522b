// Page.h: the writers of the response. Each writes one line (or, for the letter lines, one piece) through
// the seam; a writer that fails fills in the error and gives false, before anything of its line is written.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Outside.h"
#include "platform/Text.h"

namespace nolvet::page {

// The header field and the blank line that ends the header block, in one text; the line feeds are made
// here, so the header relies on nothing the run prepares.
[[nodiscard]] bool WriteContentType(Outside& outside, RunError& error);

[[nodiscard]] bool WriteBodyTag(Outside& outside, char quote, RunError& error);
[[nodiscard]] bool WriteFontLine(Outside& outside, char quote, RunError& error);

// Draws red, green and blue, each narrowed to 16 bits and turned into hex, then writes the colour tag.
[[nodiscard]] bool WriteColourTag(Outside& outside, char quote, RunError& error);
[[nodiscard]] bool WriteLetter(Outside& outside, int16_t letterCode, RunError& error);

// A fixed text with a line end of its own (a line feed, or CR LF) before the line end of WriteLn.
[[nodiscard]] bool WriteLineEndingIn(Outside& outside, std::string_view text, std::string_view lineEnd,
                                     RunError& error);

// The home link, joined into `link`, which is left as it was (empty) when that fails.
[[nodiscard]] bool HomeLink(std::string_view homePageUrl, JoinedText& link, RunError& error);
// Asks the library again for its version, then for the date.
[[nodiscard]] bool WriteVersionAndDateLine(Outside& outside, RunError& error);

}  // namespace nolvet::page
