// LibraryOutside.h: the real seam: the bound support library, the system log and process termination.
#pragma once

#include "platform/Outside.h"
#include "support/mTelquar8.h"

namespace nolvet {

class LibraryOutside final : public Outside {
 public:
  bool LibVersion(int32_t& version, RunError& error) override {
    return Get(library_.LibVersion, error, version);
  }
  bool OpenConsole(int32_t& result, RunError& error) override {
    return Get(library_.OpenConsole, error, result);
  }
  bool WriteLn(const char* text, RunError& error) override { return Call(library_.WriteLn, error, text); }
  bool Writes(const char* text, RunError& error) override { return Call(library_.Writes, error, text); }
  bool Randomise(int32_t seed, RunError& error) override { return Call(library_.Randomise, error, seed); }
  bool Random(int32_t low, int32_t high, int32_t& drawn, RunError& error) override {
    return Get(library_.Random, error, drawn, low, high);
  }
  bool CharToHex(int16_t value, TextResult& hex, RunError& error) override {
    return GetText(library_.CharToHex, error, hex, value);
  }
  bool PHPDateNow(const char* format, TextResult& date, RunError& error) override {
    return GetText(library_.PHPDateNow, error, date, format);
  }
  bool InNativeConsole(int16_t& result, RunError& error) override {
    return Get(library_.InNativeConsole, error, result);
  }
  bool CloseConsole(RunError& error) override { return Call(library_.CloseConsole, error); }

  bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) override {
    return system::WriteEventLog(text, type, kind, error);
  }
  void Terminate() override { system::TerminateNow(); }

 private:
  // Calls the function once it is bound, keeping its result in `result`.
  template <typename Result, typename... Args, typename... Given>
  static bool Get(LazyFunction<Result(Args...)>& function, RunError& error, Result& result, Given... args) {
    auto bound = function.Bound(error);
    if (bound == nullptr) return false;
    result = bound(args...);
    return true;
  }
  // The same for a function that gives a text result, taken over from the library.
  template <typename... Args, typename... Given>
  static bool GetText(LazyFunction<char*(Args...)>& function, RunError& error, TextResult& result,
                      Given... args) {
    char* text = nullptr;
    if (!Get(function, error, text, args...)) return false;
    result = system::TakeText(text);
    return true;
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
