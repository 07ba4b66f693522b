// RunTableTests.cpp: the check that the build makes of the run-step table, run here on copies of the run's
// table with one row changed, and the helper that keeps a step's value.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "main/Run.h"
#include "platform/Outside.h"
#include "tests/support/TestNames.h"

namespace nolvet::testing {

// What a copy of the run's table has changed; the first rows' changes still make a whole table.
enum class Change {
  kNone,
  kMarkerKeptByAMarker,  // a marker step that sets the marker already in force
  kTestLeadsToTheFirst,
  kTestBranchesToTheFirst,
  kMisnumbered,
  kMarkerOutOfPlace,  // a plain step under a marker other than the one in force
  kMarkerFallsBack,   // a marker step that lowers the marker, and the steps after it under the lower one
  kTestLeadsToZero,
  kTestBranchesToZero,
  kPlainStepBranches,
  kActionWithoutResume,
  kEndsInTerminate,
};

// A seam type of its own for each change, so that each copy is a table the check can be given.
template <Change change>
struct Changed {};

template <Change change>
constexpr steps::RunStep<Changed<change>> ChangedRow(std::size_t index) {
  const steps::RunStep<Outside>& real = steps::Table<Outside>::kSteps[index];
  steps::RunStep<Changed<change>> row{real.number, real.marker,    real.kind,  nullptr,
                                      real.next,   real.otherwise, real.resume};
  const int number = real.number;
  // Rows 16 to 21 and 45 to 49 are one marker step and the plain steps under it; row 5 is a test, row 7 a
  // plain step and row 49 the return.
  if (change == Change::kMarkerKeptByAMarker && number >= 16 && number <= 21) row.marker = 10;
  if (change == Change::kMarkerFallsBack && number >= 45) row.marker = 40;
  if (change == Change::kMarkerOutOfPlace && number == 20) row.marker = 40;
  if (change == Change::kMisnumbered && number == 1) row.number = 2;
  if (number == 5) {
    if (change == Change::kTestLeadsToTheFirst) row.next = 1;
    if (change == Change::kTestBranchesToTheFirst) row.otherwise = 1;
    if (change == Change::kTestLeadsToZero) row.next = 0;
    if (change == Change::kTestBranchesToZero) row.otherwise = 0;
  }
  if (number == 7) {
    if (change == Change::kPlainStepBranches) row.otherwise = 9;
    if (change == Change::kActionWithoutResume) row.resume = 0;
  }
  if (change == Change::kEndsInTerminate && number == 49) row.kind = steps::Kind::kTerminate;
  return row;
}

template <Change change, typename Indices>
struct ChangedRows;
template <Change change, std::size_t... index>
struct ChangedRows<change, std::index_sequence<index...>> {
  static constexpr steps::RunStep<Changed<change>> kSteps[] = {ChangedRow<change>(index)...};
};

}  // namespace nolvet::testing

namespace nolvet::steps {
template <testing::Change change>
struct Table<testing::Changed<change>>
    : testing::ChangedRows<change, std::make_index_sequence<std::size(Table<Outside>::kSteps)>> {};
}  // namespace nolvet::steps

namespace nolvet::testing {
namespace {

using testing::operator<<;  // the table's rows print as their names

struct TableCase {
  const char* name;
  bool (*isWhole)();
  bool whole;
};

template <Change change>
bool IsWhole() {
  return steps::TableIsWhole<Changed<change>>();
}

const TableCase kTableCases[] = {
    {"TheRunsOwnTable", IsWhole<Change::kNone>, true},
    {"AMarkerStepKeepingTheMarker", IsWhole<Change::kMarkerKeptByAMarker>, true},
    {"ATestLeadingToTheFirstStep", IsWhole<Change::kTestLeadsToTheFirst>, true},
    {"ATestBranchingToTheFirstStep", IsWhole<Change::kTestBranchesToTheFirst>, true},
    {"AMisnumberedFirstRow", IsWhole<Change::kMisnumbered>, false},
    {"AStepUnderAnotherMarker", IsWhole<Change::kMarkerOutOfPlace>, false},
    {"AMarkerStepLoweringTheMarker", IsWhole<Change::kMarkerFallsBack>, false},
    {"ATestLeadingToStepZero", IsWhole<Change::kTestLeadsToZero>, false},
    {"ATestBranchingToStepZero", IsWhole<Change::kTestBranchesToZero>, false},
    {"APlainStepWithTwoWaysOn", IsWhole<Change::kPlainStepBranches>, false},
    {"AnActionWithNowhereToResume", IsWhole<Change::kActionWithoutResume>, false},
    {"ALastRowThatTerminates", IsWhole<Change::kEndsInTerminate>, false},
};

struct RunTable : ::testing::TestWithParam<TableCase> {};

TEST_P(RunTable, IsWholeOnlyWhenEveryRowHoldsItsPlace) { EXPECT_EQ(GetParam().isWhole(), GetParam().whole); }

INSTANTIATE_TEST_SUITE_P(Rows, RunTable, ::testing::ValuesIn(kTableCases), NamedByRow());

// A value that came is kept; a conversion that gave none is the step's error, and the kept value stays.
TEST(KeptValue, IsTakenOnlyWhenItCame) {
  int16_t kept = 7;
  EXPECT_EQ(steps::Keep(std::optional<int16_t>{}, kept), steps::Outcome::kError);
  EXPECT_EQ(kept, 7);
  EXPECT_EQ(steps::Keep(std::optional<int16_t>{65}, kept), steps::Outcome::kTrue);
  EXPECT_EQ(kept, 65);
}

}  // namespace
}  // namespace nolvet::testing
