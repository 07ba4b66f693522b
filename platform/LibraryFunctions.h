// LibraryFunctions.h: the ten functions of the support library, each declared once: its name, the library
// file it is looked up in, its C result, what the run takes of that result and its parameters. The seam and
// its stand-ins, the binding, its signature check and the test build all follow from this one list.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/RunError.h"
#include "platform/Text.h"

// X(name, library file, C result, what the run takes, (parameters), (arguments))
// What the run takes: Value, the result (a text result taken over from the library), or Nothing, only
// whether the call succeeded. The parameters are the C function's, then the run's error, which the C
// function does not take; the arguments name them in order. PHPDateNow's format may be nullptr: no format.
// clang-format off
#define NOLVET_TELQUAR8_FUNCTIONS(X)                                                                          \
  X(LibVersion, "telquar8.dll", int32_t, Value, (RunError& error), (error))                                   \
  X(OpenConsole, "telquar8", int32_t, Value, (RunError& error), (error))                                      \
  X(WriteLn, "telquar8", int32_t, Nothing, (const char* text, RunError& error), (text, error))                \
  X(Writes, "telquar8", int32_t, Nothing, (const char* text, RunError& error), (text, error))                 \
  X(Randomise, "telquar8.dll", int32_t, Nothing, (int32_t seed, RunError& error), (seed, error))              \
  X(Random, "telquar8.dll", int32_t, Value, (int32_t low, int32_t high, RunError& error), (low, high, error)) \
  X(CharToHex, "telquar8.dll", char*, Value, (int16_t value, RunError& error), (value, error))                \
  X(PHPDateNow, "telquar8.dll", char*, Value, (const char* format, RunError& error), (format, error))         \
  X(InNativeConsole, "telquar8", int16_t, Value, (RunError& error), (error))                                  \
  X(CloseConsole, "telquar8", int32_t, Nothing, (RunError& error), (error))
// clang-format on

namespace nolvet {

enum class Takes { kValue, kNothing };

// What the seam gives for a call: no value, or false, when it failed.
template <typename Result, Takes takes>
using SeamResult =
    std::conditional_t<takes == Takes::kNothing, bool,
                       std::optional<std::conditional_t<std::is_same_v<Result, char*>, TextResult, Result>>>;

namespace detail {
template <typename Result, typename Taken, typename... Rest>
struct WithoutError;
template <typename Result, typename... Taken>
struct WithoutError<Result, void(Taken...), RunError&> {
  using Type = Result(Taken...);
};
template <typename Result, typename... Taken, typename Next, typename... Rest>
struct WithoutError<Result, void(Taken...), Next, Rest...>
    : WithoutError<Result, void(Taken..., Next), Rest...> {};
template <typename Declared>
struct CFunction;
template <typename Result, typename... Parameters>
struct CFunction<Result(Parameters...)> : WithoutError<Result, void(), Parameters...> {};
}  // namespace detail

// The C function a row declares: its parameters less the run's error.
template <typename Declared>
using CFunction = typename detail::CFunction<Declared>::Type;

}  // namespace nolvet
