// DateTests.cpp: PHPDateNow, by the real clock and at fixed moments in fixed time zones.
//
// The moment the library sees is set through FixedClock.h.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "ChildProcess.h"
#include "FixedClock.h"
#include "TextResult.h"
#include "telquar8.h"
#include "tests/support/AskedSizes.h"
#include "tests/support/TestNames.h"

namespace {
bool zoneNameless;  // localtime_r gives no zone name, as a C library may
bool zoneUnread;    // the C library reads no TZ: tzset does nothing and the local time is UTC
}  // namespace

// This executable defines localtime_r and tzset, which the dynamic linker then binds for the library too, so
// that a test can take away the zone's name that the C library's broken-down time points at, or keep the C
// library from reading TZ at all.
extern "C" tm* localtime_r(const time_t* seconds, tm* local) noexcept {
  using Real = tm* (*)(const time_t*, tm*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "localtime_r"));
  tm* const result = zoneUnread ? gmtime_r(seconds, local) : real(seconds, local);
  if (result != nullptr && zoneNameless) result->tm_zone = nullptr;
  return result;
}

extern "C" void tzset() noexcept {
  using Real = void (*)();
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tzset"));
  if (!zoneUnread) real();
}

namespace {

using nolvet::testing::operator<<;  // the table's rows print as their names

constexpr time_t kLeapDay = 1709211909;  // Thursday 2024-02-29 13:05:09 UTC
constexpr long kLeapDayNanoseconds = 123456789;

// Each test runs in the zone it names and gets the old TZ back afterwards.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    UseZone("UTC");
  }
  void TearDown() override {
    fixed_clock::Release();
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  static void SetClock(time_t seconds, long nanoseconds = 0) { fixed_clock::Set(seconds, nanoseconds); }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// The library's own clock, which time() lags by up to a tick: a date read at the turn of a second would
// fall outside the bounds.
time_t RealSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string DefaultFormOf(time_t seconds) {
  tm utc{};
  gmtime_r(&seconds, &utc);
  char weekdayAndMonth[64];
  char year[16];
  std::strftime(weekdayAndMonth, sizeof weekdayAndMonth, "%A, %B ", &utc);
  std::strftime(year, sizeof year, ", %Y", &utc);
  return weekdayAndMonth + std::to_string(utc.tm_mday) + year;
}

TEST_F(DateTest, DefaultFormIsTodayInLongEnglishForm) {
  const time_t before = RealSeconds();
  const std::string date = TakeText(PHPDateNow(nullptr));
  const time_t after = RealSeconds();
  const std::regex form(
      "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), "
      "(January|February|March|April|May|June|July|August|September|October|November|December) "
      "([1-9]|[12][0-9]|3[01]), [0-9]{4}");
  EXPECT_TRUE(std::regex_match(date, form)) << date;
  EXPECT_TRUE(date == DefaultFormOf(before) || date == DefaultFormOf(after)) << date;
}

TEST_F(DateTest, EpochSecondsFollowTheRealClock) {
  const time_t before = RealSeconds();
  const long long seconds = std::stoll(TakeText(PHPDateNow("U")));
  const time_t after = RealSeconds();
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

struct DateCase {
  const char* name;
  const char* zone;
  time_t seconds;
  long nanoseconds;
  const char* format;  // nullptr: the default form
  const char* expected;
};

class DateAt : public DateTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateAt, GivesTheKnownText) {
  const DateCase& c = GetParam();
  UseZone(c.zone);
  SetClock(c.seconds, c.nanoseconds);
  EXPECT_EQ(TakeText(PHPDateNow(c.format)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    PHPDateNow, DateAt,
    ::testing::Values(
        DateCase{"DefaultForm", "UTC", kLeapDay, 0, nullptr, "Thursday, February 29, 2024"},
        DateCase{"DefaultFormIsLocal", "XYZ-14", kLeapDay, 0, nullptr, "Friday, March 1, 2024"},
        DateCase{"DayLetters", "UTC", kLeapDay, 0, "d D j l N S w z", "29 Thu 29 Thursday 4 th 4 59"},
        DateCase{"WeekMonthYearLetters", "UTC", kLeapDay, 0, "W F m M n t L o Y y",
                 "09 February 02 Feb 2 29 1 2024 2024 24"},
        DateCase{"TimeLetters", "UTC", kLeapDay, kLeapDayNanoseconds, "a A B g G h H i s u v",
                 "pm PM 586 1 13 01 13 05 09 123456 123"},
        DateCase{"ZoneLettersInUtc", "UTC", kLeapDay, 0, "e I O P p T Z", "UTC 0 +0000 +00:00 Z UTC 0"},
        DateCase{"ZoneNameAfterAColon", ":Asia/Kolkata", kLeapDay, 0, "e T", "Asia/Kolkata IST"},
        DateCase{"ZoneNameOfAZoneFile", "/usr/share/zoneinfo/Asia/Kolkata", kLeapDay, 0, "e", "Asia/Kolkata"},
        DateCase{"ZoneNameKeepsAFolderOnlyLikeZoneinfo", "/srv/Zoneinfo/Asia/Kolkata", kLeapDay, 0, "e",
                 "/srv/Zoneinfo/Asia/Kolkata"},
        DateCase{"ZoneWithoutNameOrAbbreviation", "/usr/share/zoneinfo/", kLeapDay, 0, "e T", "UTC +00:00"},
        DateCase{"Iso8601", "UTC", kLeapDay, 0, "c", "2024-02-29T13:05:09+00:00"},
        DateCase{"Rfc2822", "UTC", kLeapDay, 0, "r", "Thu, 29 Feb 2024 13:05:09 +0000"},
        DateCase{"BothFormsPadADayAndMonthOfOneDigit", "XYZ-14", kLeapDay, 0, "c r",
                 "2024-03-01T03:05:09+14:00 Fri, 01 Mar 2024 03:05:09 +1400"},
        DateCase{"EpochSeconds", "XYZ-14", kLeapDay, 0, "U", "1709211909"},
        DateCase{"SundayEndsTheIsoWeekOfThePreviousYear", "UTC", 1609632000, 0, "D o-W-N z",
                 "Sun 2020-53-7 2"},
        DateCase{"LateDecemberOpensTheIsoWeekOfTheNextYear", "UTC", 1577664000, 0, "D o-W-N t L",
                 "Mon 2020-01-1 31 0"},
        DateCase{"Midnight", "UTC", 1709164800, 0, "g:i a, G, h A", "12:00 am, 0, 12 AM"},
        DateCase{"Noon", "UTC", 1709208000, 0, "g a h", "12 pm 12"},
        DateCase{"AheadOfUtc", "XYZ-14", kLeapDay, 0, "Y-m-d H:i O P Z T",
                 "2024-03-01 03:05 +1400 +14:00 50400 XYZ"},
        DateCase{"HalfHourOffset", "IST-5:30", kLeapDay, 0, "H:i P Z", "18:35 +05:30 19800"},
        DateCase{"SummerTime", "EST5EDT,M3.2.0,M11.1.0", 1720094400, 0, "G I O P T Z",
                 "8 1 -0400 -04:00 EDT -14400"},
        DateCase{"WinterTime", "EST5EDT,M3.2.0,M11.1.0", 1705320000, 0, "G I O P T Z",
                 "7 0 -0500 -05:00 EST -18000"},
        DateCase{"BackslashCopiesTheNextCharacter", "UTC", kLeapDay, 0, "\\Y\\m\\d Y \\\\", "Ymd 2024 \\"},
        DateCase{"TrailingBackslashIsCopied", "UTC", kLeapDay, 0, "Y\\", "2024\\"},
        DateCase{"OtherCharactersAreCopied", "UTC", kLeapDay, 0, "Q%\xC3\xA4 1:2-3/,. ",
                 "Q%\xC3\xA4 1:2-3/,. "},
        DateCase{"EmptyFormatGivesEmptyText", "UTC", kLeapDay, 0, "", ""},
        DateCase{"YearFiveHasFourDigitsOnlyInY", "UTC", -61995067200, 0, "Y o W", "0005 5 24"},
        DateCase{"YearTenThousand", "UTC", 253402344000, 0, "Y y", "10000 00"}),
    nolvet::testing::NamedByRow());

struct SuffixCase {
  int day;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const SuffixCase& c) { return out << "day " << c.day; }

class OrdinalSuffix : public DateTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(OrdinalSuffix, FollowsEnglishUsage) {
  SetClock(1672531200 + (GetParam().day - 1) * 86400 + 43200);  // noon on that day of January 2023
  EXPECT_EQ(TakeText(PHPDateNow("jS")), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(PHPDateNow, OrdinalSuffix,
                         ::testing::Values(SuffixCase{1, "1st"}, SuffixCase{2, "2nd"}, SuffixCase{3, "3rd"},
                                           SuffixCase{4, "4th"}, SuffixCase{11, "11th"},
                                           SuffixCase{12, "12th"}, SuffixCase{13, "13th"},
                                           SuffixCase{21, "21st"}, SuffixCase{22, "22nd"},
                                           SuffixCase{23, "23rd"}, SuffixCase{30, "30th"},
                                           SuffixCase{31, "31st"}),
                         [](const auto& instance) { return "Day" + std::to_string(instance.param.day); });

// Letters where the library's stack will be, so that a name read past its end would show them.
__attribute__((noinline)) void FillStack() {
  volatile char area[32 * 1024];
  for (auto& byte : area) byte = 'x';
}

// Without TZ, or with an empty one, the zone's name is the one that /etc/localtime links to.
TEST_F(DateTest, ZoneNameWithoutTzIsTheSystemsZone) {
  char link[4096];
  const ssize_t length = readlink("/etc/localtime", link, sizeof link - 1);
  if (length <= 0) GTEST_SKIP() << "/etc/localtime is not a link";
  link[length] = '\0';
  const char* inFolder = std::strstr(link, "zoneinfo/");
  if (inFolder == nullptr) GTEST_SKIP() << "/etc/localtime links outside a zoneinfo folder";
  const std::string name = inFolder + std::strlen("zoneinfo/");
  SetClock(kLeapDay);
  unsetenv("TZ");
  tzset();
  FillStack();
  EXPECT_EQ(TakeText(PHPDateNow("e")), name);
  UseZone("");
  FillStack();
  EXPECT_EQ(TakeText(PHPDateNow("e")), name);
}

// TZ is read up to its own end: here its NUL is the last byte before a page the process may not read.
TEST_F(DateTest, ZoneNameIsReadUpToTheEndOfTz) {
  const ChildRun run = RunInChild([] {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED || mprotect(area + page, page, PROT_NONE) != 0) return 100;
    const char entry[] = "TZ=Asia/Kolkata";
    char* placed = area + page - sizeof entry;
    std::memcpy(placed, entry, sizeof entry);
    if (putenv(placed) != 0) return 101;
    tzset();
    return TakeText(PHPDateNow("e")) == "Asia/Kolkata" ? 0 : 1;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

// Without TZ the zone's name is the link's whole target, from the longest a link can be, PATH_MAX - 1
// characters, to a single one. The child makes its own /etc, a tmpfs in a mount namespace of its own, to hold
// the link.
struct ZoneLinkCase {
  const char* name;
  std::string target;
  std::string zone;  // what "e" gives
};

std::ostream& operator<<(std::ostream& out, const ZoneLinkCase& c) { return out << c.name; }

class ZoneLink : public DateTest, public ::testing::WithParamInterface<ZoneLinkCase> {};

TEST_P(ZoneLink, NamesTheZone) {
  const ZoneLinkCase& c = GetParam();
  SetClock(kLeapDay);
  const ChildRun run = RunInChild([&c] {
    const std::string uid = "0 " + std::to_string(getuid()) + " 1";
    const std::string gid = "0 " + std::to_string(getgid()) + " 1";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 100;
    const auto put = [](const char* path, const std::string& text) {
      const int fd = open(path, O_WRONLY);
      const bool written =
          fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return written;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid) ||
        !put("/proc/self/gid_map", gid))
      return 100;
    if (mount("none", "/etc", "tmpfs", 0, nullptr) != 0) return 100;
    if (symlink(c.target.c_str(), "/etc/localtime") != 0) return 101;
    unsetenv("TZ");
    zoneUnread = true;
    return TakeText(PHPDateNow("e")) == c.zone ? 0 : 1;
  });
  if (run.ExitedWith(100)) GTEST_SKIP() << "no user and mount namespace of its own for the child";
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

const std::string kLongestZone(PATH_MAX - 1 - std::strlen("/zoneinfo/"), 'x');

INSTANTIATE_TEST_SUITE_P(Date, ZoneLink,
                         ::testing::Values(ZoneLinkCase{"Longest", "/zoneinfo/" + kLongestZone, kLongestZone},
                                           ZoneLinkCase{"OneCharacter", "x", "x"}),
                         nolvet::testing::NamedByRow());

// A zone without a name gives its offset for T and its abbreviation nowhere.
TEST_F(DateTest, ZoneWithoutANameFromTheCLibraryGivesItsOffset) {
  UseZone("IST-5:30");
  SetClock(kLeapDay);
  zoneNameless = true;
  const std::string text = TakeText(PHPDateNow("T e"));
  zoneNameless = false;
  EXPECT_EQ(text, "+05:30 IST-5:30");
}

// A caller that changes TZ need not call tzset itself: the next date is in the new zone.
TEST_F(DateTest, AChangedTzCountsAtTheNextCall) {
  SetClock(kLeapDay);
  EXPECT_EQ(TakeText(PHPDateNow("O")), "+0000");
  setenv("TZ", "XYZ-14", 1);
  EXPECT_EQ(TakeText(PHPDateNow("O H")), "+1400 03");
}

// No date without a clock to read, nor for a moment that the local calendar cannot hold.
TEST_F(DateTest, NoDateWhenTheMomentCannotBeRead) {
  fixed_clock::ClockFails();
  EXPECT_EQ(PHPDateNow("Y"), nullptr);
  fixed_clock::Release();
  SetClock(LLONG_MAX / 2);
  EXPECT_EQ(PHPDateNow("Y"), nullptr);
}

// TZ as ":zoneinfo/" and `zoneLength` x's, put into the environment: one small file mapped again and again,
// 4 GiB and more if need be, that only the library reads (the C library is kept from it). False when it
// cannot be mapped.
bool PutLongZone(std::size_t zoneLength) {
  const char head[] = "TZ=:zoneinfo/";
  const std::size_t end = sizeof head - 1 + zoneLength;  // where the NUL goes
  const std::size_t piece = std::size_t{2} << 20;
  const std::size_t pieces = end / piece + 1;
  const int file = memfd_create("zone", 0);
  if (file < 0 || ftruncate(file, static_cast<off_t>(piece)) != 0) return false;
  auto* first = static_cast<char*>(mmap(nullptr, piece, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0));
  if (first == MAP_FAILED) return false;
  std::memset(first, 'x', piece);
  std::memcpy(first, head, sizeof head - 1);
  auto* area = static_cast<char*>(
      mmap(nullptr, pieces * piece, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (area == MAP_FAILED) return false;
  for (std::size_t n = 0; n < pieces; ++n) {
    // The last piece is a private copy, so that its NUL is its own.
    const bool last = n + 1 == pieces;
    if (mmap(area + n * piece, piece, last ? PROT_READ | PROT_WRITE : PROT_READ,
             (last ? MAP_PRIVATE : MAP_SHARED) | MAP_FIXED | MAP_POPULATE, file, 0) == MAP_FAILED)
      return false;
  }
  area[end] = '\0';
  zoneUnread = true;
  return putenv(area) == 0;
}

// The address space the process has mapped, in bytes: AddressSanitizer's shadow alone is terabytes.
std::size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  char text[32] = {};
  if (std::fgets(text, sizeof text, statm) != nullptr) pages = std::strtoul(text, nullptr, 10);
  std::fclose(statm);
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A long zone name: a text just past 1 GiB takes a block of 2 GiB (its length doubled from 64 up to the
// power of two at or above it), not the 4 GiB of the longest text, and is whole with address space left for
// that block alone; a text of the longest length, all 32 bits of it, is whole; one that would take a text
// result past its longest gives NULL, never a text with the name left out.
struct LongZoneCase {
  const char* name;
  const char* format;
  std::size_t zoneLength;  // the characters after "zoneinfo/"
  std::size_t room;        // the address space left for the date; 0: no limit
  bool whole;              // the zone's name is the date, else NULL
};

class LongZone : public DateTest, public ::testing::WithParamInterface<LongZoneCase> {};

TEST_P(LongZone, GivesTheWholeNameOrNull) {
  const LongZoneCase& c = GetParam();
  SetClock(kLeapDay);
  const ChildRun run = RunInChild([&c] {
    if (!PutLongZone(c.zoneLength)) return 100;
    if (c.room != 0) {
      const std::size_t inUse = AddressSpaceInUse();
      if (inUse == 0) return 11;
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = inUse + c.room;
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    }
    char* const text = PHPDateNow(c.format);
    if (!c.whole) return text == nullptr ? 0 : 1;
    if (text == nullptr) return 2;
    uint32_t prefix = 0;
    std::memcpy(&prefix, text - 4, sizeof prefix);
    const bool whole = prefix == c.zoneLength && text[0] == 'x' && text[c.zoneLength] == '\0';
    std::free(text - 4);
    return whole ? 0 : 3;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    PHPDateNow, LongZone,
    ::testing::Values(LongZoneCase{"PastOneGigabyte", "e", (std::size_t{1} << 30) + 1, std::size_t{3} << 30,
                                   true},
                      LongZoneCase{"TheLongest", "e", UINT32_MAX, std::size_t{5} << 30, true},
                      LongZoneCase{"PastFourGigabytes", "e", (std::size_t{4} << 30) + 1000, 0, false},
                      LongZoneCase{"OneCharacterTooMany", "-e", UINT32_MAX, 0, false}),
    nolvet::testing::NamedByRow());

#if defined(NOLVET_TESTS_SEE_BLOCKS)
// The blocks a text takes, by the sizes asked of malloc: its length and the 4 bytes before it and the NUL
// after it; the builder's first block holds 64 characters and each growth doubles it, once it is full and
// only then, up to what the text needs (the zone's name goes in as one piece).
struct BlocksCase {
  const char* name;
  std::string format;      // empty: CharToHex(255), "FF"
  std::size_t zoneLength;  // TZ, of z's; 0: UTC
  std::vector<std::size_t> sizes;
};

class Blocks : public DateTest, public ::testing::WithParamInterface<BlocksCase> {};

TEST_P(Blocks, AreTheLengthAndItsPrefixAndNul) {
  const BlocksCase& c = GetParam();
  SetClock(kLeapDay);
  if (c.zoneLength > 0) UseZone(std::string(c.zoneLength, 'z').c_str());
  zoneUnread = true;
  AskedSizes seen;
  askedSizes = &seen;
  char* const text = c.format.empty() ? CharToHex(255) : PHPDateNow(c.format.c_str());
  askedSizes = nullptr;
  zoneUnread = false;
  ASSERT_NE(text, nullptr);
  std::free(text - 4);
  EXPECT_EQ(seen.List(), c.sizes);
}

INSTANTIATE_TEST_SUITE_P(
    PHPDateNow, Blocks,
    ::testing::Values(BlocksCase{"HexText", "", 0, {4 + 2 + 1}},
                      BlocksCase{"ShortDate", "Y-m-d", 0, {4 + 64 + 1}},
                      BlocksCase{"ExactlyTheFirstBlock", std::string(64, '-'), 0, {4 + 64 + 1}},
                      BlocksCase{"OnePastTheFirstBlock", std::string(65, '-'), 0, {4 + 64 + 1, 4 + 128 + 1}},
                      BlocksCase{"ANameOfTwiceTheFirstBlock", "e", 128, {4 + 128 + 1}},
                      BlocksCase{"ANamePastItAfterADate", "Y e", 200, {4 + 64 + 1, 4 + 256 + 1}}),
    nolvet::testing::NamedByRow());
#endif

// A text that memory cannot hold gives NULL, not a text with a piece missing; the block it had grown is
// given back, and the next text is whole.
TEST_F(DateTest, ATextPastTheMemoryLeftGivesNull) {
  SetClock(kLeapDay);
  const std::string format(std::size_t{1} << 22, 'r');  // 130 MB of dates
  const ChildRun run = RunInChild([&format] {
    const std::size_t inUse = AddressSpaceInUse();
    if (inUse == 0) return 11;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = inUse + (96u << 20);  // the format and the child's own use fit, the dates do not
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    if (PHPDateNow(format.c_str()) != nullptr) return 1;
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0) return 4;  // the sanitizer's allocator keeps what is freed
#else
    void* const regrown =
        std::malloc(std::size_t{48} << 20);  // more than is left should the block stay taken
    if (regrown == nullptr) return 4;
    std::free(regrown);
#endif
    char* small = PHPDateNow("Y-m-d");
    if (small == nullptr) return 2;
    const bool whole = std::strcmp(small, "2024-02-29") == 0;
    std::free(small - 4);
    return whole ? 0 : 3;
  });
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

TEST_F(DateTest, LongFormatGivesTheWholeText) {
  SetClock(kLeapDay);
  const std::size_t repeats = std::size_t{1} << 18;
  const std::string text = TakeText(PHPDateNow(std::string(repeats, 'r').c_str()));
  const std::string one = "Thu, 29 Feb 2024 13:05:09 +0000";
  ASSERT_EQ(text.size(), repeats * one.size());
  EXPECT_EQ(text.substr(0, one.size()), one);
  EXPECT_EQ(text.substr(text.size() - one.size()), one);
}

TEST_F(DateTest, ArbitraryFormatsGiveWellFormedTexts) {
  SetClock(kLeapDay, kLeapDayNanoseconds);
  std::mt19937 generator(20261218);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<std::size_t> length(0, 5000);
  for (int round = 0; round < 200; ++round) {
    std::string format(length(generator), '\0');
    for (char& c : format) c = static_cast<char>(byte(generator));
    char* date = PHPDateNow(format.c_str());
    ASSERT_NE(date, nullptr) << "round " << round;
    TakeText(date);
  }
}

TEST_F(DateTest, FormatsWithoutLettersOrBackslashesAreCopiedUnchanged) {
  SetClock(kLeapDay);
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 200; ++round) {
    std::string format;
    while (format.size() < 300) {
      const int c = byte(generator);
      if (!std::isalpha(c) && c != '\\') format += static_cast<char>(c);
    }
    EXPECT_EQ(TakeText(PHPDateNow(format.c_str())), format);
  }
}

// At one moment a format gives the texts of its pieces joined: each letter alone, each escaped character,
// each other byte as itself. Random formats over every byte, a NULL format and the empty one, from a fixed
// seed, in several zones.
TEST_F(DateTest, AFormatGivesTheTextsOfItsPiecesJoined) {
  SetClock(kLeapDay, kLeapDayNanoseconds);
  std::mt19937 generator(118);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<std::size_t> length(0, 400);
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"}) {
    UseZone(zone);
    EXPECT_EQ(TakeText(PHPDateNow("")), "");
    EXPECT_EQ(TakeText(PHPDateNow(nullptr)), TakeText(PHPDateNow("l, F j, Y")));
    std::string pieces[256];
    for (int c = 1; c < 256; ++c)
      pieces[c] = TakeText(PHPDateNow(std::string(1, static_cast<char>(c)).c_str()));
    for (int round = 0; round < 100; ++round) {
      std::string format;
      std::string expected;
      for (std::size_t n = length(generator); n > 0; --n) {
        const int c = byte(generator);
        format += static_cast<char>(c);
        if (c == '\\' && n > 1) {
          const int escaped = byte(generator);
          format += static_cast<char>(escaped);
          expected += static_cast<char>(escaped);
          --n;
        } else {
          expected += pieces[c];
        }
      }
      ASSERT_EQ(TakeText(PHPDateNow(format.c_str())), expected) << zone << ", round " << round;
    }
  }
}

}  // namespace
