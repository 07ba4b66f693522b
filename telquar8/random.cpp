// random.cpp: Randomise and Random, a xoshiro256** generator seeded from the system or from a number.
//
// Random maps a 32-bit draw onto the range with Lemire's multiply-and-reject, so every value of the range
// is equally likely, and works in 64 bits so the full int32 range cannot overflow.
#include "telquar8.h"

#if defined(_WIN32)
#include <windows.h>  // first: bcrypt.h builds on its types

#include <bcrypt.h>
#else
#include <time.h>

#include "kernel.h"
#endif

namespace {

uint64_t state[4];
bool seeded;

uint64_t rotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t splitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

uint64_t nextBits() {
  const uint64_t result = rotateLeft(state[1] * 5, 7) * 9;
  const uint64_t t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotateLeft(state[3], 45);
  return result;
}

uint32_t nextDraw() { return static_cast<uint32_t>(nextBits() >> 32); }

// One splitmix64 sequence runs through the words, so each part of the state depends on every word before
// it: a seed that differs in the first word changes all four, and the first draw with them.
void seedWith(const uint64_t (&words)[4]) {
  uint64_t x = 0;
  for (int i = 0; i < 4; ++i) {
    x ^= words[i];
    state[i] = splitMix(x);
  }
  seeded = true;
}

#if defined(_WIN32)

[[nodiscard]] bool systemEntropy(uint64_t (&words)[4]) {
  return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(words), sizeof words,
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

void runDifferences(uint64_t (&words)[4]) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  words[0] = static_cast<uint64_t>(counter.QuadPart);
  words[1] = ULARGE_INTEGER{{now.dwLowDateTime, now.dwHighDateTime}}.QuadPart;
  words[2] = GetCurrentProcessId();
  // cppcheck-suppress autoVariables ; only the bits of the address are kept, as what differs between runs
  words[3] = reinterpret_cast<uintptr_t>(&counter);
}

#else

[[nodiscard]] bool systemEntropy(uint64_t (&words)[4]) {
  return telquar8::kernel::getrandom(words, sizeof words, 0) == static_cast<long>(sizeof words);
}

void runDifferences(uint64_t (&words)[4]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  words[0] = static_cast<uint64_t>(now.tv_sec);
  words[1] = static_cast<uint64_t>(now.tv_nsec);
  words[2] = static_cast<uint64_t>(telquar8::kernel::getpid());
  // cppcheck-suppress autoVariables ; only the bits of the address are kept, as what differs between runs
  words[3] = reinterpret_cast<uintptr_t>(&now);
}

#endif

[[nodiscard]] bool seedFromSystem() {
  uint64_t words[4];
  if (systemEntropy(words)) {
    seedWith(words);
    return true;
  }
  // No entropy source: still seed, from what differs between runs, and report the failure.
  runDifferences(words);
  seedWith(words);
  return false;
}

}  // namespace

int32_t Randomise(int32_t seed) {
  if (seed == 0) return seedFromSystem() ? 0 : -1;
  const uint64_t words[4] = {static_cast<uint32_t>(seed), 1, 2, 3};
  seedWith(words);
  return 0;
}

int32_t Random(int32_t low, int32_t high) {
  if (!seeded) static_cast<void>(seedFromSystem());  // seeded either way; only Randomise reports how
  if (low > high) {
    const int32_t swap = low;
    low = high;
    high = swap;
  }
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
  uint64_t offset;
  if (span > UINT32_MAX) {
    offset = nextDraw();
  } else {
    const auto size = static_cast<uint32_t>(span);
    uint64_t product = static_cast<uint64_t>(nextDraw()) * size;
    if (static_cast<uint32_t>(product) < size) {
      const uint32_t threshold = (0u - size) % size;
      while (static_cast<uint32_t>(product) < threshold) product = static_cast<uint64_t>(nextDraw()) * size;
    }
    offset = product >> 32;
  }
  return static_cast<int32_t>(low + static_cast<int64_t>(offset));
}
