// IsDLLInstalledTests.cpp: the presence probe on its own: its truth value, which the run tests only
// against zero.
#include <gtest/gtest.h>

#include <climits>

#include "support/IsDLLInstalled.h"
#include "tests/support/ScriptedOutside.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {
namespace {

using testing::operator<<;  // the table's rows print as their names

struct ProbeCase {
  const char* name;
  std::function<void(ScriptedOutside&)> script;
  int16_t result;
  size_t entries;
};

struct Probe : ::testing::TestWithParam<ProbeCase> {};

// True is -1, whatever version is reported; false is 0, after the probe's one entry.
TEST_P(Probe, GivesMinusOneForTrueAndZeroForFalse) {
  ScriptedOutside outside;
  GetParam().script(outside);
  RunError error;
  EntryKind absence = EntryKind::kRunError;
  EXPECT_EQ(IsDLLInstalled(outside, absence, error), GetParam().result);
  EXPECT_EQ(outside.CountOf(Call::LibVersion), 1);
  EXPECT_EQ(outside.entries.size(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Results, Probe,
    ::testing::Values(
        ProbeCase{"CurrentVersion", [](ScriptedOutside&) {}, -1, 0},
        ProbeCase{"VersionZero", [](ScriptedOutside& o) { o.libVersion = 0; }, -1, 0},
        ProbeCase{"NegativeVersion", [](ScriptedOutside& o) { o.libVersion = INT32_MIN; }, -1, 0},
        ProbeCase{"LibVersionRaises", [](ScriptedOutside& o) { o.Fail(Call::LibVersion); }, 0, 1}),
    nolvet::testing::NamedByRow());

}  // namespace
}  // namespace nolvet::testing
