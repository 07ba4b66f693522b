// CallNames.h: the seam's calls by name, as the tests print them and as the library exports its functions.
#pragma once

#include <cstddef>
#include <iterator>
#include <ostream>

#include "platform/Outside.h"

namespace nolvet {

namespace testing {

inline const char* NameOf(Call call) {
  static constexpr const char* kNames[] = {
#define NOLVET_NAME(name, ...) #name,
      NOLVET_TELQUAR8_FUNCTIONS(NOLVET_NAME)
#undef NOLVET_NAME
          "EventLog",
      "Terminate"};
  static_assert(std::size(kNames) == static_cast<size_t>(Call::Terminate) + 1, "a call without a name");
  return kNames[static_cast<size_t>(call)];
}

}  // namespace testing

inline std::ostream& operator<<(std::ostream& out, Call call) { return out << testing::NameOf(call); }

}  // namespace nolvet
