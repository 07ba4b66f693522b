// TestNames.h: how the parameterised tests name and print their cases, so that a name says the case it runs
// and stays the same from build to build (no addresses, no raw bytes). A row of a table carries its own
// `name`, which names the test (NamedByRow) and prints the row in gtest's list and in a failure's message;
// a case that is a value (a number, or a row that prints as its values) is named as it prints
// (NamedByValue).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>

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

// A row prints as its name. gtest finds the printer by the row's namespace alone, so a test file brings it
// into the namespace of its tables: `using nolvet::testing::operator<<;`.
template <typename Row, typename = decltype(std::declval<const Row&>().name)>
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.name;
}

}  // namespace nolvet::testing
