// ScriptedOutside.h: a stand-in for the library, the log and termination. Every call is recorded in
// order; any call can be made to fail, and every value the library gives can be scripted.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Outside.h"
#include "platform/RunError.h"

namespace nolvet::testing {

struct Call {
  std::string function;  // "WriteLn", "EventLog", "Terminate", ...
  std::string argument;  // the text handed over, or the arguments in decimal joined by ","
  bool failed = false;
};

struct Entry {
  std::string text;
  std::optional<int32_t> type;
  bool operator==(const Entry& other) const { return text == other.text && type == other.type; }
};

class ScriptedOutside : public Outside {
 public:
  // --- The script ---
  int32_t libVersion = 134;
  std::deque<int32_t> nextLibVersions;  // taken first, one per call
  int32_t openConsole = 0;
  // Values for the n-th Random call (0-based); the default cycles through the 256 values.
  std::function<int32_t(int)> random = [](int n) { return (n * 37 + 11) % 256; };
  std::function<std::string(int16_t)> charToHex = [](int16_t value) { return Hex(value); };
  std::string date = "Friday, December 18, 2026";
  int16_t inNativeConsole = 0;

  // The failing calls: the function (and, when set, the 1-based occurrence or the text) or the 0-based
  // index among all calls. Failing calls raise `error`, or its rule's own.
  struct Rule {
    std::string function;
    int occurrence = 0;  // 0: every call
    std::optional<std::string> argument;
    RunError error{1001, "Scripted failure"};
    std::exception_ptr foreign;  // when set, raised in place of `error`: an exception of the runtime
  };
  std::vector<Rule> rules;
  std::vector<int> failingCallIndices;
  RunError indexError{1002, "Injected failure"};

  void Fail(std::string function, int occurrence = 0, RunError error = {1001, "Scripted failure"}) {
    rules.push_back({std::move(function), occurrence, std::nullopt, std::move(error), nullptr});
  }
  void FailWith(std::string function, int occurrence, std::exception_ptr foreign) {
    rules.push_back({std::move(function), occurrence, std::nullopt, {}, std::move(foreign)});
  }
  void FailText(std::string function, std::string text, RunError error = {1001, "Scripted failure"}) {
    rules.push_back({std::move(function), 0, std::move(text), std::move(error), nullptr});
  }

  // --- The record ---
  std::vector<Call> calls;
  std::string output;  // what the console received, with "\n" as the line end of WriteLn
  std::vector<Entry> entries;
  bool terminated = false;

  std::vector<std::string> Functions() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.function);
    return names;
  }
  // The last call into the library, leaving out the log and termination.
  std::string LastLibraryCall() const {
    for (auto call = calls.rbegin(); call != calls.rend(); ++call)
      if (call->function != "EventLog" && call->function != "Terminate") return call->function;
    return "";
  }
  int CountOf(const std::string& function) const {
    int count = 0;
    for (const Call& call : calls) count += call.function == function;
    return count;
  }

  static std::string Hex(int value) {
    static const char digits[] = "0123456789ABCDEF";
    auto v = static_cast<uint16_t>(value);
    if (v <= 255) return {digits[v >> 4], digits[v & 15]};
    std::string text;
    for (; v != 0; v = static_cast<uint16_t>(v >> 4)) text.insert(text.begin(), digits[v & 15]);
    return text;
  }

  // --- Outside ---
  int32_t LibVersion() override {
    Enter("LibVersion", "");
    if (!nextLibVersions.empty()) {
      int32_t value = nextLibVersions.front();
      nextLibVersions.pop_front();
      return value;
    }
    return libVersion;
  }
  int32_t OpenConsole() override {
    Enter("OpenConsole", "");
    return openConsole;
  }
  void WriteLn(const char* text) override {
    Enter("WriteLn", text);
    output += text;
    output += "\n";
  }
  void Writes(const char* text) override {
    Enter("Writes", text);
    output += text;
  }
  void Randomise(int32_t seed) override { Enter("Randomise", std::to_string(seed)); }
  int32_t Random(int32_t low, int32_t high) override {
    int n = CountOf("Random");
    Enter("Random", std::to_string(low) + "," + std::to_string(high));
    return random(n);
  }
  TextResult CharToHex(int16_t value) override {
    Enter("CharToHex", std::to_string(value));
    return TextResult(charToHex(value));
  }
  TextResult PHPDateNow(const char* format) override {
    Enter("PHPDateNow", format == nullptr ? "NULL" : "\"" + std::string(format) + "\"");
    return TextResult(date);
  }
  int16_t InNativeConsole() override {
    Enter("InNativeConsole", "");
    return inNativeConsole;
  }
  void CloseConsole() override { Enter("CloseConsole", ""); }
  void EventLog(const std::string& text, std::optional<int32_t> type) override {
    Enter("EventLog", text);
    entries.push_back({text, type});
  }
  void Terminate() override {
    calls.push_back({"Terminate", "", false});
    terminated = true;
  }

 private:
  void Enter(const char* function, const std::string& argument) {
    int index = static_cast<int>(calls.size());
    int occurrence = CountOf(function) + 1;
    calls.push_back({function, argument, false});
    for (int failing : failingCallIndices) {
      if (failing == index) Raise(indexError);
    }
    for (const Rule& rule : rules) {
      if (rule.function != function) continue;
      if (rule.occurrence != 0 && rule.occurrence != occurrence) continue;
      if (rule.argument && *rule.argument != argument) continue;
      if (rule.foreign) {
        calls.back().failed = true;
        std::rethrow_exception(rule.foreign);
      }
      Raise(rule.error);
    }
  }
  void Raise(const RunError& error) {
    calls.back().failed = true;
    throw error;
  }
};

}  // namespace nolvet::testing
