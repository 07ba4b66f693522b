// LibraryOutside.h: the real seam: the bound support library, the system log and process termination.
#pragma once

#include "platform/Outside.h"
#include "support/mTelquar8.h"

namespace nolvet {

class LibraryOutside final : public Outside {
 public:
  int32_t LibVersion() override { return library_.LibVersion(); }
  int32_t OpenConsole() override { return library_.OpenConsole(); }
  void WriteLn(const char* text) override { library_.WriteLn(text); }
  void Writes(const char* text) override { library_.Writes(text); }
  void Randomise(int32_t seed) override { library_.Randomise(seed); }
  int32_t Random(int32_t low, int32_t high) override { return library_.Random(low, high); }
  TextResult CharToHex(int16_t value) override { return system::TakeText(library_.CharToHex(value)); }
  TextResult PHPDateNow(const char* format) override { return system::TakeText(library_.PHPDateNow(format)); }
  int16_t InNativeConsole() override { return library_.InNativeConsole(); }
  void CloseConsole() override { library_.CloseConsole(); }

  void EventLog(const std::string& text, std::optional<int32_t> type) override {
    system::WriteEventLog(text, type);
  }
  void Terminate() override { system::TerminateNow(); }

 private:
  mTelquar8 library_;
};

}  // namespace nolvet
