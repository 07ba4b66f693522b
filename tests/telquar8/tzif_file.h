// tzif_file.h: small TZif files made in memory for the tests of the library's zone reader.
#ifndef TELQUAR8_TESTS_TZIF_FILE_H
#define TELQUAR8_TESTS_TZIF_FILE_H

#include <cstdint>
#include <string>
#include <vector>

struct TzifType {
  std::int32_t offset;  // seconds east
  bool isDst;
  std::string abbreviation;
};

struct TzifTransition {
  long long at;
  unsigned type;
};

inline void AppendBigEndian(std::string& out, std::uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

// A version 2 file: a v1 part with the types alone, the 64-bit part with the transitions too, and `footer`
// between newlines.
inline std::string TzifFile(const std::vector<TzifType>& types,
                            const std::vector<TzifTransition>& transitions, const std::string& footer) {
  std::string names;
  std::string infos;
  for (const TzifType& type : types) {
    AppendBigEndian(infos, static_cast<std::uint32_t>(type.offset), 4);
    infos += static_cast<char>(type.isDst);
    infos += static_cast<char>(names.size());
    names += type.abbreviation + '\0';
  }
  const auto part = [&](std::size_t timeCount, int width) {
    std::string out = "TZif2" + std::string(15, '\0');
    for (std::size_t count :
         {std::size_t{0}, std::size_t{0}, std::size_t{0}, timeCount, types.size(), names.size()})
      AppendBigEndian(out, count, 4);
    for (std::size_t i = 0; i < timeCount; ++i)
      AppendBigEndian(out, static_cast<std::uint64_t>(transitions[i].at), width);
    for (std::size_t i = 0; i < timeCount; ++i) out += static_cast<char>(transitions[i].type);
    return out + infos + names;
  };
  return part(0, 4) + part(transitions.size(), 8) + "\n" + footer + "\n";
}

#endif
