// mTelquar8.h: the binding of the support library. Each function is declared once below, with its name,
// the library file it comes from and its C signature; the pointer type, the lookup at its first call and
// the error when that fails all follow from that one line, and the signature is checked against the
// library's own header when the program is compiled.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/System.h"
#include "telquar8/telquar8.h"

// X(name, declared library file, C signature)
#define NOLVET_TELQUAR8_FUNCTIONS(X)                   \
  X(LibVersion, "telquar8.dll", int32_t(void))         \
  X(OpenConsole, "telquar8", int32_t(void))            \
  X(WriteLn, "telquar8", int32_t(const char*))         \
  X(Writes, "telquar8", int32_t(const char*))          \
  X(Randomise, "telquar8.dll", int32_t(int32_t))       \
  X(Random, "telquar8.dll", int32_t(int32_t, int32_t)) \
  X(CharToHex, "telquar8.dll", char*(int16_t))         \
  X(PHPDateNow, "telquar8.dll", char*(const char*))    \
  X(InNativeConsole, "telquar8", int16_t(void))        \
  X(CloseConsole, "telquar8", int32_t(void))

// Only the declarations are taken from the header: the program links nothing of the library and binds it by
// name at run time.
#define NOLVET_CHECK_SIGNATURE(name, file, signature)        \
  static_assert(std::is_same_v<decltype(::name), signature>, \
                #name " is bound with another signature than telquar8/telquar8.h declares");
NOLVET_TELQUAR8_FUNCTIONS(NOLVET_CHECK_SIGNATURE)
#undef NOLVET_CHECK_SIGNATURE

namespace nolvet {

// A library function bound by name at its first call. A failed lookup fills in the error and is tried
// again at the next call; a found function stays bound for the rest of the run.
template <typename Signature>
class LazyFunction;

template <typename Result, typename... Args>
class LazyFunction<Result(Args...)> {
 public:
  using Function = Result (*)(Args...);

  constexpr LazyFunction(const char* name, const char* file) : name_(name), file_(file) {}

  // The bound function, or nullptr with the error filled in.
  [[nodiscard]] Function Bound(RunError& error) {
    if (function_ == nullptr) {
      function_ = reinterpret_cast<Function>(system::BindFunction(file_, name_, error));
    }
    return function_;
  }

 private:
  const char* name_;
  const char* file_;
  Function function_ = nullptr;
};

struct mTelquar8 {
// A type and a name: parentheses around either would not compile.
#define NOLVET_DECLARE(name, file, signature) \
  LazyFunction<signature> name{#name, file};  // NOLINT(bugprone-macro-parentheses)
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_DECLARE)
#undef NOLVET_DECLARE
};

}  // namespace nolvet
