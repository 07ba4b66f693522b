// Page.h: the writers of the response. Each writes one line (or, for the letter lines, one piece) through
// the seam; a failing call raises RunError before anything of its line is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Outside.h"

namespace nolvet::page {

// The header field and the blank line that ends the header block, in one text; the line feeds are made
// here, so the header relies on nothing the run prepares.
void WriteContentType(Outside& outside);

void WriteBodyTag(Outside& outside, const std::string& quote);
void WriteFontLine(Outside& outside, const std::string& quote);

// Draws red, green and blue, each narrowed to 16 bits and turned into hex, then writes the colour tag.
void WriteColourTag(Outside& outside, const std::string& quote);
void WriteLetter(Outside& outside, int16_t letterCode);

// A fixed text with a line end of its own (a line feed, or CR LF) before the line end of WriteLn.
void WriteLineEndingIn(Outside& outside, const char* text, std::string_view lineEnd);

std::string HomeLink(const std::string& homePageUrl);
// Asks the library again for its version, then for the date.
void WriteVersionAndDateLine(Outside& outside);

}  // namespace nolvet::page
