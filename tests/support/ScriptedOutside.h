// ScriptedOutside.h: a stand-in for the library, the log and termination. Every call is recorded in
// order; any call can be made to fail, and every value the library gives can be scripted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Outside.h"
#include "platform/RunError.h"
#include "platform/Text.h"

namespace nolvet::testing {

struct Call {
  std::string function;  // "WriteLn", "EventLog", "Terminate", ...
  std::string argument;  // the text handed over, or the arguments in decimal joined by ","
  bool failed = false;
};

// An error as a test scripts it; a failing call fills the run's error in from it.
struct ScriptedError {
  int32_t number;
  std::string description;
  bool fileFound = false;  // a library error about a file that is there but cannot be loaded
};

// Entries compare by text and type, what every log shows; the kind is checked where it is the point.
struct Entry {
  std::string text;
  std::optional<int32_t> type;
  EntryKind kind = EntryKind::kRunError;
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
  std::optional<size_t> dateLength;  // when set, the length the date result claims, beyond its block
  int16_t inNativeConsole = 0;

  // The failing calls: the function (and, when set, the 1-based occurrence or the text) or the 0-based
  // index among all calls. Failing calls give `indexError`, or their rule's own.
  struct Rule {
    std::string function;
    int occurrence = 0;  // 0: every call
    std::optional<std::string> argument;
    ScriptedError error{1001, "Scripted failure"};
  };
  std::vector<Rule> rules;
  std::vector<int> failingCallIndices;
  ScriptedError indexError{1002, "Injected failure"};

  void Fail(std::string function, int occurrence = 0, ScriptedError error = {1001, "Scripted failure"}) {
    rules.push_back({std::move(function), occurrence, std::nullopt, std::move(error)});
  }
  void FailText(std::string function, std::string text, ScriptedError error = {1001, "Scripted failure"}) {
    rules.push_back({std::move(function), 0, std::move(text), std::move(error)});
  }

  // --- The record ---
  std::vector<Call> calls;
  std::string output;  // what the console received, with "\n" as the line end of WriteLn
  std::vector<Entry> entries;
  bool terminated = false;

  [[nodiscard]] std::vector<std::string> Functions() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.function);
    return names;
  }
  // The last call into the library, leaving out the log and termination.
  [[nodiscard]] std::string LastLibraryCall() const {
    for (auto call = calls.rbegin(); call != calls.rend(); ++call)
      if (call->function != "EventLog" && call->function != "Terminate") return call->function;
    return "";
  }
  [[nodiscard]] int CountOf(const std::string& function) const {
    int count = 0;
    for (const Call& call : calls) count += call.function == function;
    return count;
  }

  // A text result in a block of its own, as the library hands one over; `length` may claim more.
  [[nodiscard]] static TextResult Result(const std::string& text,
                                         std::optional<size_t> length = std::nullopt) {
    auto* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) std::abort();
    std::memcpy(block, text.c_str(), text.size() + 1);
    return TextResult(block, length.value_or(text.size()), [](char* given) { std::free(given); });
  }

  [[nodiscard]] static std::string Hex(int value) {
    static const char digits[] = "0123456789ABCDEF";
    auto v = static_cast<uint16_t>(value);
    if (v <= 255) return {digits[v >> 4], digits[v & 15]};
    std::string text;
    for (; v != 0; v = static_cast<uint16_t>(v >> 4)) text.insert(text.begin(), digits[v & 15]);
    return text;
  }

  // --- Outside ---
  std::optional<int32_t> LibVersion(RunError& error) override {
    if (!Enter("LibVersion", "", error)) return std::nullopt;
    if (nextLibVersions.empty()) return libVersion;
    const int32_t version = nextLibVersions.front();
    nextLibVersions.pop_front();
    return version;
  }
  std::optional<int32_t> OpenConsole(RunError& error) override {
    if (!Enter("OpenConsole", "", error)) return std::nullopt;
    return openConsole;
  }
  bool WriteLn(const char* text, RunError& error) override {
    if (!Enter("WriteLn", text, error)) return false;
    output += text;
    output += "\n";
    return true;
  }
  bool Writes(const char* text, RunError& error) override {
    if (!Enter("Writes", text, error)) return false;
    output += text;
    return true;
  }
  bool Randomise(int32_t seed, RunError& error) override {
    return Enter("Randomise", std::to_string(seed), error);
  }
  std::optional<int32_t> Random(int32_t low, int32_t high, RunError& error) override {
    int n = CountOf("Random");
    if (!Enter("Random", std::to_string(low) + "," + std::to_string(high), error)) return std::nullopt;
    return random(n);
  }
  std::optional<TextResult> CharToHex(int16_t value, RunError& error) override {
    if (!Enter("CharToHex", std::to_string(value), error)) return std::nullopt;
    return Result(charToHex(value));
  }
  std::optional<TextResult> PHPDateNow(const char* format, RunError& error) override {
    if (!Enter("PHPDateNow", format == nullptr ? "NULL" : "\"" + std::string(format) + "\"", error))
      return std::nullopt;
    return Result(date, dateLength);
  }
  std::optional<int16_t> InNativeConsole(RunError& error) override {
    if (!Enter("InNativeConsole", "", error)) return std::nullopt;
    return inNativeConsole;
  }
  bool CloseConsole(RunError& error) override { return Enter("CloseConsole", "", error); }
  bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) override {
    if (!Enter("EventLog", text, error)) return false;
    entries.push_back({text, type, kind});
    return true;
  }
  void Terminate() override {
    calls.push_back({"Terminate", "", false});
    terminated = true;
  }

 private:
  // Records the call; false, with the error filled in, when a rule makes it fail.
  [[nodiscard]] bool Enter(const char* function, const std::string& argument, RunError& error) {
    int index = static_cast<int>(calls.size());
    int occurrence = CountOf(function) + 1;
    calls.push_back({function, argument, false});
    for (int failing : failingCallIndices) {
      if (failing == index) return Raise(indexError, error);
    }
    for (const Rule& rule : rules) {
      if (rule.function != function) continue;
      if (rule.occurrence != 0 && rule.occurrence != occurrence) continue;
      if (rule.argument && *rule.argument != argument) continue;
      return Raise(rule.error, error);
    }
    return true;
  }
  bool Raise(const ScriptedError& scripted, RunError& error) {
    calls.back().failed = true;
    error.Raise(scripted.number, {scripted.description});
    if (scripted.fileFound) error.MarkFileFound();
    return false;
  }
};

}  // namespace nolvet::testing
