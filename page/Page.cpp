// Page.cpp: the home link, joined once at the start of the run.
#include "page/Page.h"

#include <optional>

#include "page/PageTexts.h"
#include "platform/Runtime.h"

namespace nolvet::page {

// Only fills the caller's link, which a later run step writes. It makes its own quote because the
// run calls it before its shared one is set.
bool HomeLink(std::string_view homePageUrl, JoinedText& link, RunError& error) {
  const std::optional<ShortText> quote = CharFromCode(34, error);
  return quote && link.Join(error, kAnchorOpen, quote->View(), homePageUrl, quote->View(), kTagEnd,
                            homePageUrl, kAnchorClose);
}

}  // namespace nolvet::page
