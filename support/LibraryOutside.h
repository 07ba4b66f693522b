// LibraryOutside.h: the real seam: the bound support library, the system log and process termination.
#pragma once

#include "platform/Outside.h"
#include "support/mTelquar8.h"

namespace nolvet {

class LibraryOutside final : public Outside {
 public:
  std::optional<int32_t> LibVersion(RunError& error) override { return Get(library_.LibVersion, error); }
  std::optional<int32_t> OpenConsole(RunError& error) override { return Get(library_.OpenConsole, error); }
  bool WriteLn(const char* text, RunError& error) override { return Call(library_.WriteLn, error, text); }
  bool Writes(const char* text, RunError& error) override { return Call(library_.Writes, error, text); }
  bool Randomise(int32_t seed, RunError& error) override { return Call(library_.Randomise, error, seed); }
  std::optional<int32_t> Random(int32_t low, int32_t high, RunError& error) override {
    return Get(library_.Random, error, low, high);
  }
  std::optional<TextResult> CharToHex(int16_t value, RunError& error) override {
    return GetText(library_.CharToHex, error, value);
  }
  std::optional<TextResult> PHPDateNow(const char* format, RunError& error) override {
    return GetText(library_.PHPDateNow, error, format);
  }
  std::optional<int16_t> InNativeConsole(RunError& error) override {
    return Get(library_.InNativeConsole, error);
  }
  bool CloseConsole(RunError& error) override { return Call(library_.CloseConsole, error); }

  bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) override {
    return system::WriteEventLog(text, type, kind, error);
  }
  void Terminate() override { system::TerminateNow(); }

 private:
  // Calls the function once it is bound, giving its result.
  template <typename Result, typename... Args, typename... Given>
  static std::optional<Result> Get(LazyFunction<Result(Args...)>& function, RunError& error, Given... args) {
    auto bound = function.Bound(error);
    if (bound == nullptr) return std::nullopt;
    return bound(args...);
  }
  // The same for a function that gives a text result, taken over from the library.
  template <typename... Args, typename... Given>
  static std::optional<TextResult> GetText(LazyFunction<char*(Args...)>& function, RunError& error,
                                           Given... args) {
    const std::optional<char*> text = Get(function, error, args...);
    if (!text) return std::nullopt;
    return system::TakeText(*text);
  }
  // Calls the function once it is bound; the run has no use for its result.
  template <typename Result, typename... Args, typename... Given>
  static bool Call(LazyFunction<Result(Args...)>& function, RunError& error, Given... args) {
    auto bound = function.Bound(error);
    if (bound == nullptr) return false;
    bound(args...);
    return true;
  }

  mTelquar8 library_;
};

}  // namespace nolvet
