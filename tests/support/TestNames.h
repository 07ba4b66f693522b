// TestNames.h: names of parameterised tests made from the parameter as it prints, so that a name says the
// case it runs and stays the same from build to build (no addresses, no raw bytes).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace nolvet::testing {

// Letters and digits are kept, a minus sign is spelt out, and any other run of characters becomes one "_".
struct NamedByValue {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    std::string name;
    for (char c : ::testing::PrintToString(info.param)) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        name += c;
      } else if (c == '-') {
        name += "Minus";
      } else if (!name.empty() && name.back() != '_') {
        name += '_';
      }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
  }
};

// For a table of cases whose rows carry their own name.
struct NamedByRow {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

}  // namespace nolvet::testing
