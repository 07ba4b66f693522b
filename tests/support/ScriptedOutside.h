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
#include "tests/support/CallNames.h"

namespace nolvet::testing {

struct CallRecord {
  Call function;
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
    Call function;
    int occurrence = 0;  // 0: every call
    std::optional<std::string> argument;
    ScriptedError error{1001, "Scripted failure"};
  };
  std::vector<Rule> rules;
  std::vector<int> failingCallIndices;
  ScriptedError indexError{1002, "Injected failure"};

  void Fail(Call function, int occurrence = 0, ScriptedError error = {1001, "Scripted failure"}) {
    rules.push_back({function, occurrence, std::nullopt, std::move(error)});
  }
  void FailText(Call function, std::string text, ScriptedError error = {1001, "Scripted failure"}) {
    rules.push_back({function, 0, std::move(text), std::move(error)});
  }

  // --- The record ---
  std::vector<CallRecord> calls;
  std::string output;  // what the console received, with "\n" as the line end of WriteLn
  std::vector<Entry> entries;
  bool terminated = false;

  [[nodiscard]] std::vector<Call> Functions() const {
    std::vector<Call> functions;
    for (const CallRecord& call : calls) functions.push_back(call.function);
    return functions;
  }
  // The last call into the library, leaving out the log and termination.
  [[nodiscard]] std::optional<Call> LastLibraryCall() const {
    for (auto call = calls.rbegin(); call != calls.rend(); ++call)
      if (call->function != Call::EventLog && call->function != Call::Terminate) return call->function;
    return std::nullopt;
  }
  [[nodiscard]] int CountOf(Call function) const {
    int count = 0;
    for (const CallRecord& call : calls) count += call.function == function;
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
// The arguments are a parenthesised list: the call's own parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define NOLVET_SCRIPT_CALL(name, file, result, takes, parameters, arguments)                   \
  SeamResult<result, Takes::k##takes> name parameters override {                               \
    return Answer<Call::name, Takes::k##takes, CFunction<result parameters>>{*this} arguments; \
  }
  // NOLINTEND(bugprone-macro-parentheses)
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_SCRIPT_CALL)
#undef NOLVET_SCRIPT_CALL

  bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) override {
    if (!Enter(Call::EventLog, text, error)) return false;
    entries.push_back({text, type, kind});
    return true;
  }
  void Terminate() override {
    calls.push_back({Call::Terminate, "", false});
    terminated = true;
  }

 private:
  template <Call call>
  using Tag = std::integral_constant<Call, call>;

  // What each library call does once it has not failed; a call without a script here does not compile.
  int32_t Script(Tag<Call::LibVersion> /*call*/) {
    if (nextLibVersions.empty()) return libVersion;
    const int32_t version = nextLibVersions.front();
    nextLibVersions.pop_front();
    return version;
  }
  [[nodiscard]] int32_t Script(Tag<Call::OpenConsole> /*call*/) const { return openConsole; }
  void Script(Tag<Call::WriteLn> /*call*/, const char* text) {
    output += text;
    output += "\n";
  }
  void Script(Tag<Call::Writes> /*call*/, const char* text) { output += text; }
  void Script(Tag<Call::Randomise> /*call*/, int32_t /*seed*/) {}
  int32_t Script(Tag<Call::Random> /*call*/, int32_t /*low*/, int32_t /*high*/) {
    return random(CountOf(Call::Random) - 1);
  }
  TextResult Script(Tag<Call::CharToHex> /*call*/, int16_t value) { return Result(charToHex(value)); }
  TextResult Script(Tag<Call::PHPDateNow> /*call*/, const char* /*format*/) {
    return Result(date, dateLength);
  }
  [[nodiscard]] int16_t Script(Tag<Call::InNativeConsole> /*call*/) const { return inNativeConsole; }
  void Script(Tag<Call::CloseConsole> /*call*/) {}

  // A library call: recorded with its arguments as text (a text as it is, nullptr as "NULL", numbers in
  // decimal joined by ","), failed when a rule says so, otherwise scripted.
  template <Call call, Takes takes, typename Signature>
  struct Answer;
  template <Call call, Takes takes, typename Result, typename... Args>
  struct Answer<call, takes, Result(Args...)> {
    ScriptedOutside& outside;
    SeamResult<Result, takes> operator()(Args... args, RunError& error) {
      if (!outside.Enter(call, Joined(args...), error)) return {};
      if constexpr (takes == Takes::kNothing) {
        outside.Script(Tag<call>{}, args...);
        return true;
      } else {
        return outside.Script(Tag<call>{}, args...);
      }
    }
  };
  static std::string Joined() { return ""; }
  template <typename First, typename... Rest>
  static std::string Joined(First first, Rest... rest) {
    return (Describe(first) + ... + ("," + Describe(rest)));
  }
  static std::string Describe(const char* text) { return text == nullptr ? "NULL" : text; }
  template <typename Number>
  static std::string Describe(Number number) {
    return std::to_string(number);
  }

  // Records the call; false, with the error filled in, when a rule makes it fail.
  [[nodiscard]] bool Enter(Call function, const std::string& argument, RunError& error) {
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
