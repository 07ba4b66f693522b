// RandomTests.cpp: Randomise and Random: bounds, spread, repeatable seeds and entropy seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "FixedClock.h"
#include "telquar8.h"
#include "tests/support/TestNames.h"

#if !defined(_WIN32)
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "ChildProcess.h"
#include "tests/support/SystemAnswer.h"
#endif

namespace {

using nolvet::testing::operator<<;  // the tables' rows print as their names

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

std::vector<int32_t> Draws(int count, int32_t low, int32_t high) {
  std::vector<int32_t> draws;
  for (int i = 0; i < count; ++i) draws.push_back(Random(low, high));
  return draws;
}

struct Range {
  int32_t low;
  int32_t high;
};

std::ostream& operator<<(std::ostream& out, const Range& r) { return out << r.low << ".." << r.high; }

class RandomRange : public ::testing::TestWithParam<Range> {
 protected:
  void SetUp() override { Randomise(20261218); }
};

// Bounds given high first are taken as the same range.
TEST_P(RandomRange, StaysWithinBoundsAndReachesBothEnds) {
  const Range r = GetParam();
  const int64_t low = std::min(r.low, r.high);
  const int64_t high = std::max(r.low, r.high);
  const int64_t span = high - low + 1;
  std::set<int64_t> seen;
  bool nearLow = false;
  bool nearHigh = false;
  for (int32_t value : Draws(20000, r.low, r.high)) {
    ASSERT_GE(value, low);
    ASSERT_LE(value, high);
    if (span <= 256) seen.insert(value);
    nearLow |= value - low < span / 8;
    nearHigh |= high - value < span / 8;
  }
  if (span <= 256) {
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(span)) << "every value of a small range is drawn";
  } else {
    EXPECT_TRUE(nearLow && nearHigh) << "draws cover the range, not just part of it";
  }
}

INSTANTIATE_TEST_SUITE_P(Random, RandomRange,
                         ::testing::Values(Range{0, 255}, Range{1, 6}, Range{-3, 3}, Range{42, 42},
                                           Range{9, 2}, Range{kMin, kMax}, Range{kMax, kMin},
                                           Range{kMin, kMin + 1}, Range{kMax - 1, kMax}, Range{kMin, 0},
                                           Range{-1, kMax}, Range{kMin, kMin}, Range{kMax, kMax}),
                         nolvet::testing::NamedByValue());

TEST(Random, SmallRangeIsEvenlySpread) {
  Randomise(99);
  int counts[10] = {};
  const int draws = 100000;
  for (int32_t value : Draws(draws, 0, 9)) ++counts[value];
  double chiSquare = 0;
  for (int count : counts) chiSquare += (count - draws / 10.0) * (count - draws / 10.0) / (draws / 10.0);
  EXPECT_LT(chiSquare, 27.88) << "chi-square over 9 degrees of freedom, p = 0.001";
}

// Over 3 * 2^30 values a draw reduced modulo the span would land in the lowest third half of the time.
TEST(Random, WideRangeIsNotBiasedTowardsItsStart) {
  Randomise(5);
  const auto high = static_cast<int32_t>(int64_t{kMin} + 3 * (int64_t{1} << 30) - 1);
  int lowestThird = 0;
  const int draws = 30000;
  for (int32_t value : Draws(draws, kMin, high)) lowestThird += value < kMin + (1 << 30);
  EXPECT_NEAR(lowestThird / static_cast<double>(draws), 1.0 / 3, 0.02);
}

// Over 3 * 2^30 values, 2^32 draws fall on the offsets unevenly: those that are a multiple of 3 take two
// draws each, the others one. Only rejecting until a draw is accepted evens that out; a single retry
// still leaves those offsets 3/8 of the draws instead of 1/3.
TEST(Random, WideRangeIsEvenOverEveryThirdValue) {
  Randomise(11);
  const auto high = static_cast<int32_t>(int64_t{kMin} + 3 * (int64_t{1} << 30) - 1);
  int counts[3] = {};
  const int draws = 30000;
  for (int32_t value : Draws(draws, kMin, high)) ++counts[(int64_t{value} - kMin) % 3];
  double chiSquare = 0;
  for (int count : counts) chiSquare += (count - draws / 3.0) * (count - draws / 3.0) / (draws / 3.0);
  EXPECT_LT(chiSquare, 13.82) << "chi-square over 2 degrees of freedom, p = 0.001; offsets by their "
                                 "remainder modulo 3: "
                              << counts[0] << " " << counts[1] << " " << counts[2];
}

class SeededRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(SeededRandom, SameSeedRepeatsTheSequence) {
  ASSERT_EQ(Randomise(GetParam()), 0);
  const std::vector<int32_t> first = Draws(64, kMin, kMax);
  Randomise(GetParam());
  EXPECT_EQ(Draws(64, kMin, kMax), first);
}

INSTANTIATE_TEST_SUITE_P(Random, SeededRandom, ::testing::Values(1, 7, -7, kMin, kMax),
                         nolvet::testing::NamedByValue());

// A seed gives the same numbers on every system and in every build: those of xoshiro256** with its state
// from splitmix64 run over the seed's words (the seed, 1, 2, 3), a draw being the upper 32 bits of a step,
// mapped onto a range by multiply-and-reject. The expected numbers come from a separate implementation of
// the published generators, not from this library.
struct KnownSequence {
  int32_t seed;
  int32_t full[4];    // Random(INT32_MIN, INT32_MAX)
  int32_t dice[8];    // then Random(1, 6)
  int32_t wide[3];    // then Random(INT32_MIN, INT32_MIN + 3 * 2^30 - 1)
  int32_t widest[3];  // then Random(INT32_MIN, INT32_MAX - 1), the widest range that is mapped
};

TEST(Random, ASeedGivesTheKnownSequence) {
  const KnownSequence known[] = {
      {1,
       {-1708627699, -24837863, 940679696, -1559025132},
       {3, 2, 3, 6, 3, 3, 1, 5},
       {-114464047, -134106623, -380402688},
       {701848995, -1623893620, -460576249}},
      {-7,
       {-74338875, -1615978210, 459843198, 2081194999},
       {2, 2, 5, 6, 5, 1, 4, 2},
       {930908677, -1822016034, 336091500},
       {-790194881, -825993514, 1807335272}},
      {20261218,
       {-917355201, -747140565, 406507913, -1301963080},
       {1, 5, 3, 5, 6, 3, 5, 2},
       {-468007550, 856201331, 831906839},
       {-77766165, 608504324, -1196439444}},
  };
  const auto wideHigh = static_cast<int32_t>(int64_t{kMin} + 3 * (int64_t{1} << 30) - 1);
  for (const KnownSequence& k : known) {
    ASSERT_EQ(Randomise(k.seed), 0);
    for (const int32_t value : k.full) EXPECT_EQ(Random(kMin, kMax), value) << "seed " << k.seed;
    for (const int32_t value : k.dice) EXPECT_EQ(Random(1, 6), value) << "seed " << k.seed;
    for (const int32_t value : k.wide) EXPECT_EQ(Random(kMin, wideHigh), value) << "seed " << k.seed;
    for (const int32_t value : k.widest) EXPECT_EQ(Random(kMin, kMax - 1), value) << "seed " << k.seed;
  }
}

TEST(Random, DifferentSeedsGiveDifferentSequences) {
  Randomise(7);
  const std::vector<int32_t> seven = Draws(16, kMin, kMax);
  Randomise(8);
  EXPECT_NE(Draws(16, kMin, kMax), seven);
}

// The first draw is the one a seeded run shows first; it must depend on the seed as much as the later ones.
TEST(Random, DifferentSeedsGiveDifferentFirstDraws) {
  std::set<int32_t> firstDraws;
  for (int32_t seed = 1; seed <= 64; ++seed) {
    Randomise(seed);
    firstDraws.insert(Random(kMin, kMax));
  }
  EXPECT_EQ(firstDraws.size(), 64u);
}

// The same bytes on the stack below the caller before each seed, so that a seed taken from whatever the
// stack held would repeat.
__attribute__((noinline)) void FillStack() {
  volatile unsigned char area[16 * 1024];
  for (auto& byte : area) byte = 0x5a;
}

// What went wrong with seeds taken without the system's entropy source; empty when nothing did.
std::string SeedsWithoutEntropy(const std::vector<int32_t>& seedFive) {
  FillStack();
  const int32_t first = Randomise(0);
  const std::vector<int32_t> firstDraws = Draws(8, kMin, kMax);
  FillStack();
  const int32_t second = Randomise(0);
  const std::vector<int32_t> secondDraws = Draws(8, kMin, kMax);
  std::string wrong;
  if (first != -1 || second != -1) wrong += "the failure was not reported; ";
  if (firstDraws == seedFive) wrong += "the generator was not seeded again; ";
  if (firstDraws == secondDraws) wrong += "two seeds gave the same draws; ";
  for (const int32_t value : Draws(100, -3, 3))
    if (value < -3 || value > 3) wrong += "a draw out of range; ";
  return wrong;
}

// Without the system's entropy source Randomise(0) reports the failure, and still seeds from what differs
// between calls, so that two seeds differ and the numbers stay in range.
TEST(Random, SeedZeroWithoutEntropyFailsButStillDiffers) {
  Randomise(5);
  const std::vector<int32_t> seedFive = Draws(8, kMin, kMax);
  Randomise(5);
#if defined(_WIN32)
  fixed_clock::EntropyFails(true);
  const std::string wrong = SeedsWithoutEntropy(seedFive);
  fixed_clock::EntropyFails(false);
  EXPECT_EQ(wrong, "");
#else
  const ChildRun run = RunInChild([&seedFive] {
    if (!AnswerSystemCall(SYS_getrandom, ENOSYS)) return 100;
    const std::string wrong = SeedsWithoutEntropy(seedFive);
    return write(1, wrong.data(), wrong.size()) == static_cast<ssize_t>(wrong.size()) ? 0 : 101;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(run.output, "");
#endif
}

// Draws after Randomise(0) without the entropy source, `depth` frames further down the stack than the caller;
// none when the failure was not reported. On Linux the caller runs in a child whose getrandom fails.
__attribute__((noinline)) std::vector<int32_t> SeededWithoutEntropy(int depth) {
  if (depth > 0) {
    volatile char frame[512];
    for (auto& byte : frame) byte = 0;
    std::vector<int32_t> draws = SeededWithoutEntropy(depth - 1);
    for (auto& byte : frame) byte = 1;  // the frame stays below the call, not folded into it
    return draws;
  }
#if defined(_WIN32)
  fixed_clock::EntropyFails(true);
#endif
  const int32_t result = Randomise(0);
#if defined(_WIN32)
  fixed_clock::EntropyFails(false);
#endif
  if (result != -1) return {};  // the failure was not reported
  return Draws(8, kMin, kMax);
}

// Without the entropy source every part of what differs between runs goes into the seed: the moment to its
// last tick (both words of a Windows system time, the lower one here all ones), the performance counter and
// the process id on Windows, and the place on the stack. With all of them held, the seed repeats.
struct RunDifference {
  const char* name;
  long long seconds;
  long nanoseconds;
  long long counter;        // Windows only
  unsigned long processId;  // Windows only
  int depth;
  bool differs;
};

class SeedWithoutEntropy : public ::testing::TestWithParam<RunDifference> {
 protected:
  void TearDown() override { fixed_clock::Release(); }
};

constexpr long long kSeedSeconds = 1776676429;  // a Windows system time of 0x01DCD0A5FFFFFFFF ticks
constexpr long kSeedNanoseconds = 742079900;
constexpr long long kSeedCounter = 123456789012;
constexpr unsigned long kSeedProcessId = 4242;

void HoldRunDifferences(const RunDifference& d) {
  fixed_clock::Set(d.seconds, d.nanoseconds);
#if defined(_WIN32)
  fixed_clock::RunDifferences(d.counter, d.processId);
#endif
}

TEST_P(SeedWithoutEntropy, TakesEveryPartThatDiffersBetweenRuns) {
  const RunDifference& d = GetParam();
  // 0 when the two seeds differ as the row says, 1 when not, 2 when a failure went unreported.
  const auto compare = [&d] {
    HoldRunDifferences({"held", kSeedSeconds, kSeedNanoseconds, kSeedCounter, kSeedProcessId, 0, false});
    FillStack();
    const std::vector<int32_t> held = SeededWithoutEntropy(0);
    HoldRunDifferences(d);
    FillStack();
    const std::vector<int32_t> changed = SeededWithoutEntropy(d.depth);
    if (held.empty() || changed.empty()) return 2;
    return (changed != held) == d.differs ? 0 : 1;
  };
#if defined(_WIN32)
  EXPECT_EQ(compare(), 0);
#else
  const ChildRun run =
      RunInChild([&compare] { return AnswerSystemCall(SYS_getrandom, ENOSYS) ? compare() : 100; });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
#endif
}

const RunDifference kRunDifferences[] = {
    RunDifference{"NothingChanged", kSeedSeconds, kSeedNanoseconds, kSeedCounter, kSeedProcessId, 0, false},
    RunDifference{"Seconds", kSeedSeconds + 1, kSeedNanoseconds, kSeedCounter, kSeedProcessId, 0, true},
    RunDifference{"ATick", kSeedSeconds, kSeedNanoseconds + 100, kSeedCounter, kSeedProcessId, 0, true},
    // 2^32 ticks later: only the upper word of the system time differs.
    RunDifference{"TheUpperWordOfTheTime", 1776676859, 238809500, kSeedCounter, kSeedProcessId, 0, true},
#if defined(_WIN32)
    RunDifference{"Counter", kSeedSeconds, kSeedNanoseconds, kSeedCounter + 1, kSeedProcessId, 0, true},
    RunDifference{"ProcessId", kSeedSeconds, kSeedNanoseconds, kSeedCounter, kSeedProcessId + 4, 0, true},
#endif
    RunDifference{"PlaceOnTheStack", kSeedSeconds, kSeedNanoseconds, kSeedCounter, kSeedProcessId, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Random, SeedWithoutEntropy, ::testing::ValuesIn(kRunDifferences),
                         nolvet::testing::NamedByRow());

#if !defined(_WIN32)
// Two processes at the same moment and the same place on the stack still seed apart, by their ids.
TEST(Random, SeedWithoutEntropyDiffersBetweenProcesses) {
  fixed_clock::Set(kSeedSeconds, kSeedNanoseconds);
  const auto drawInChild = [] {
    return RunInChild([] {
      if (!AnswerSystemCall(SYS_getrandom, ENOSYS)) return 100;
      FillStack();
      const std::vector<int32_t> draws = SeededWithoutEntropy(0);
      if (draws.empty()) return 3;
      std::string text;
      for (int32_t value : draws) text += std::to_string(value) + " ";
      return write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 2;
    });
  };
  const ChildRun first = drawInChild();
  const ChildRun second = drawInChild();
  fixed_clock::Release();
  ASSERT_TRUE(first.Succeeded()) << first.Describe();
  ASSERT_TRUE(second.Succeeded()) << second.Describe();
  EXPECT_FALSE(first.output.empty());
  EXPECT_NE(first.output, second.output);
}
#endif

#if defined(_WIN32)
// The clock's two words do not overlap in a seed without entropy: these two moments are 2^31 ticks apart,
// the first with an even high word and its low word's top bit set.
TEST(Random, SeedWithoutEntropyKeepsTheClocksTwoWordsApart) {
  const auto drawsAt = [](long long seconds, long nanoseconds) {
    fixed_clock::Set(seconds, nanoseconds);
    FillStack();
    return SeededWithoutEntropy(0);
  };
  const std::vector<int32_t> first = drawsAt(1700000312, 0);
  const std::vector<int32_t> second = drawsAt(1700000526, 748364800);
  fixed_clock::Release();
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
}
#endif

TEST(Random, SeedZeroDiffersBetweenCalls) {
  ASSERT_EQ(Randomise(0), 0);
  const std::vector<int32_t> first = Draws(8, kMin, kMax);
  ASSERT_EQ(Randomise(0), 0);
  EXPECT_NE(Draws(8, kMin, kMax), first);
}

#if !defined(_WIN32)
// Early in boot the kernel's entropy pool may not be ready yet: the seed waits for it rather than giving up
// (here a filter answers every getrandom that would not wait as one made too early).
TEST(Random, SeedZeroWaitsForTheEntropyPool) {
  const ChildRun run = RunInChild([] {
    if (!AnswerSystemCall(SYS_getrandom, EAGAIN, When::kHasBit, 2, GRND_NONBLOCK)) return 100;
    return Randomise(0) == 0 ? 0 : 1;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// Forked children start from the same generator state, so only a fresh seed from the system sets them apart.
TEST(Random, SeedZeroDiffersBetweenProcesses) {
  Randomise(1);
  const auto drawInChild = [] {
    return RunInChild([] {
      if (Randomise(0) != 0) return 1;
      std::string text;
      for (int32_t value : Draws(8, kMin, kMax)) text += std::to_string(value) + " ";
      return write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 2;
    });
  };
  const ChildRun first = drawInChild();
  const ChildRun second = drawInChild();
  ASSERT_TRUE(first.Succeeded()) << first.Describe();
  ASSERT_TRUE(second.Succeeded()) << second.Describe();
  EXPECT_FALSE(first.output.empty());
  EXPECT_NE(first.output, second.output);
}

#endif

}  // namespace
