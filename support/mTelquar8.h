// mTelquar8.h: the binding of the support library. Each function is declared once, with its name, the
// library file it comes from and its C signature, in platform/LibraryFunctions.h; the pointer type, the
// lookup at its first call and the error when that fails all follow from that one line, and the signature
// is checked here against the library's own header when the program is compiled.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/LibraryFunctions.h"
#include "platform/System.h"
#include "telquar8/telquar8.h"

namespace nolvet {

// Only the declarations are taken from the header: the program links nothing of the library and binds it by
// name at run time.
#define NOLVET_CHECK_SIGNATURE(name, file, result, takes, parameters, arguments) \
  static_assert(std::is_same_v<decltype(::name), CFunction<result parameters>>,  \
                #name " is bound with another signature than telquar8/telquar8.h declares");
NOLVET_TELQUAR8_FUNCTIONS(NOLVET_CHECK_SIGNATURE)
#undef NOLVET_CHECK_SIGNATURE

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
    if (__builtin_expect(function_ == nullptr, 0)) return Bind(error);
    return function_;
  }

 private:
  // The lookup, until it succeeds: out of line, so that every call after it is a load and a test.
  [[gnu::cold, gnu::noinline]] Function Bind(RunError& error) {
    function_ = reinterpret_cast<Function>(system::BindFunction(file_, name_, error));
    return function_;
  }

  const char* name_;
  const char* file_;
  Function function_ = nullptr;
};

struct mTelquar8 {
// A type and a name: parentheses around either would not compile.
#define NOLVET_DECLARE(name, file, result, takes, parameters, arguments) \
  LazyFunction<CFunction<result parameters>> name{#name, file};  // NOLINT(bugprone-macro-parentheses)
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_DECLARE)
#undef NOLVET_DECLARE
};

}  // namespace nolvet
