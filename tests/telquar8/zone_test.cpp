// zone_test.cpp: the library's TZif reader against glibc's localtime_r, for every zone file of the tz
// database and for closing TZ rules that the database does not use, and the files it must decline.
#include "zone.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tzif_file.h"

namespace {

namespace fs = std::filesystem;

constexpr long long k1900 = -2208988800;
constexpr long long k2200 = 7258118400;
constexpr long long kDay = 86400;
constexpr long long kWeek = 7 * kDay;  // shorter than any period of the database's closing rules

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const unsigned char* Data(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// The transition times of the 64-bit part of a version 2 or later file.
std::vector<long long> TransitionsOf(const std::string& bytes) {
  const auto count = [&](std::size_t at) {
    std::size_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const std::size_t v1 =
      44 + count(32) * 5 + count(36) * 6 + count(40) + count(28) * 8 + count(24) + count(20);
  std::vector<long long> times(count(v1 + 32));
  for (std::size_t i = 0; i < times.size(); ++i) {
    unsigned long long value = 0;
    for (int b = 0; b < 8; ++b) value = value << 8 | static_cast<unsigned char>(bytes[v1 + 44 + 8 * i + b]);
    times[i] = static_cast<long long>(value);
  }
  return times;
}

// Sets TZ for the test and puts the old value back.
class ZoneReader : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Where the reader and localtime_r, reading the file at `path`, disagree: at random instants from 1900 to
  // 2200, a second before, at and after each transition, and at each change that the closing rule makes in
  // its first twenty years and in the last twenty before 2200, found in steps of `step` seconds. Empty when
  // they agree everywhere.
  static std::string Disagreement(const fs::path& path, const std::string& bytes, long long step) {
    setenv("TZ", (":" + path.string()).c_str(), 1);
    tzset();
    std::vector<long long> instants;
    std::mt19937_64 generator(20261218);
    std::uniform_int_distribution<long long> between(k1900, k2200);
    for (int i = 0; i < 2000; ++i) instants.push_back(between(generator));
    const std::vector<long long> transitions = TransitionsOf(bytes);
    for (long long at : transitions) instants.insert(instants.end(), {at - 1, at, at + 1});
    const long long ruleFrom = transitions.empty() ? k1900 : std::max(transitions.back(), k1900);
    for (const auto& [from, to] :
         {std::pair{ruleFrom, ruleFrom + 20 * 366 * kDay}, std::pair{k2200 - 20 * 366 * kDay, k2200}}) {
      auto atStep = Answer(from);
      for (long long before = from; before < to; before += step) {
        long long after = before + step;
        auto atNext = Answer(after);
        if (atNext == std::exchange(atStep, atNext)) continue;
        while (after - before > 1) {
          const long long middle = before + (after - before) / 2;
          (Answer(middle) == Answer(before) ? before : after) = middle;
        }
        instants.insert(instants.end(), {before, after});
      }
    }
    for (long long at : instants) {
      const time_t instant = static_cast<time_t>(at);
      tm local{};
      if (localtime_r(&instant, &local) == nullptr) continue;  // beyond the years that tm holds
      telquar8::LocalZone zone{};
      std::ostringstream text;
      if (!telquar8::ZoneAt(Data(bytes), bytes.size(), at, zone)) {
        text << "declined at " << at;
      } else if (zone.offset != local.tm_gmtoff || zone.isDst != (local.tm_isdst > 0) ||
                 std::string(zone.abbreviation) != local.tm_zone) {
        text << "at " << at << ": " << zone.offset << " " << zone.isDst << " " << zone.abbreviation
             << ", localtime_r " << local.tm_gmtoff << " " << local.tm_isdst << " " << local.tm_zone;
      }
      if (!text.str().empty()) return text.str();
    }
    return {};
  }

 private:
  // localtime_r's offset, daylight saving time and abbreviation.
  static std::tuple<long, int, std::string> Answer(long long at) {
    const time_t instant = static_cast<time_t>(at);
    tm local{};
    localtime_r(&instant, &local);
    return {local.tm_gmtoff, local.tm_isdst, local.tm_zone};
  }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(ZoneReader, AgreesWithLocaltimeForEveryZoneFile) {
  const fs::path folder = "/usr/share/zoneinfo";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no tz database in " << folder;
  bool anyFile = false;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = Bytes(entry.path());
    if (bytes.compare(0, 4, "TZif") != 0) continue;
    anyFile = true;
    EXPECT_EQ(Disagreement(entry.path(), bytes, kWeek), "") << entry.path();
  }
  EXPECT_TRUE(anyFile);
}

// Closing rules of every form the reader knows, each in a file whose one transition lies before 1900.
TEST_F(ZoneReader, AgreesWithLocaltimeForEachFormOfClosingRule) {
  const fs::path folder = fs::temp_directory_path() / ("telquar8-zone-" + std::to_string(getpid()));
  fs::create_directories(folder);
  int file = 0;
  for (const char* rule : {
           "EST5EDT,M3.2.0,M11.1.0",
           "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
           "<-04>4<-03>,M9.1.6/24,M4.1.6/24",
           "EET-2EEST,M3.4.4/50,M10.4.4/50",
           "XXX3YYY,J60/167,J300/-167",
           "AAA-5BBB-6:30:15,59/1:02:03,300/23:59:59",
           "<+0130>-1:30<+03>-3,J1/0,J365/25",
           "<+13>-13<+12>,M4.1.0/3,M9.5.0/2",
           "XXX-12YYY,M12.5.6/23,M1.1.0/1",
           "IST-1GMT0,M10.5.0,M3.5.0/1",
           "<+0545>-5:45",
           "ABC+10:20:30",
       }) {
    const std::string bytes = TzifFile({{3600, false, "OLD"}}, {{k1900 - 400 * kDay, 0}}, rule);
    const fs::path path = folder / std::to_string(++file);  // glibc reads a file again only under a new name
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(Disagreement(path, bytes, 3600), "") << rule;
  }
  fs::remove_all(folder);
}

TEST(ZoneAt, DeclinesWhatItCannotReadAsLocaltimeDoes) {
  const std::vector<TzifType> types = {{-18000, false, "EST"}, {-14400, true, "EDT"}};
  const std::vector<TzifTransition> transitions = {{0, 1}, {1000, 0}};
  const std::string good = TzifFile(types, transitions, "EST5EDT,M3.2.0,M11.1.0");
  std::string version1 = good;
  version1[4] = '\0';
  std::string badMagic = good;
  badMagic[0] = 'X';
  const std::string unsorted = TzifFile(types, {{1000, 1}, {0, 0}}, "EST5");
  const std::string typeOutOfRange = TzifFile(types, {{0, 2}}, "EST5");
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", ""},
           {"truncated", good.substr(0, good.size() - 30)},
           {"no closing newline", good.substr(0, good.size() - 1)},
           {"bad magic", badMagic},
           {"version 1 alone", version1},
           {"unsorted transitions", unsorted},
           {"type index out of range", typeOutOfRange},
           {"rules from posixrules", TzifFile(types, transitions, "EST5EDT")},
           {"one rule", TzifFile(types, transitions, "EST5EDT,M3.2.0")},
           {"text after the rules", TzifFile(types, transitions, "EST5EDT,M3.2.0,M11.1.0x")},
           {"short name", TzifFile(types, transitions, "E5")},
           {"offset past 24 hours", TzifFile(types, transitions, "EST25")},
           {"month 13", TzifFile(types, transitions, "EST5EDT,M13.1.0,M11.1.0")},
           {"Julian day 0", TzifFile(types, transitions, "EST5EDT,J0,J365")},
           {"time past 167 hours", TzifFile(types, transitions, "EST5EDT,M3.2.0/168,M11.1.0")},
       }) {
    telquar8::LocalZone zone{};
    EXPECT_FALSE(telquar8::ZoneAt(Data(c.bytes), c.bytes.size(), 2000000000, zone)) << c.name;
  }
  telquar8::LocalZone zone{};
  EXPECT_TRUE(telquar8::ZoneAt(Data(good), good.size(), 2000000000, zone));
}

}  // namespace
