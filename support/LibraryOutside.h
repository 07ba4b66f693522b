// LibraryOutside.h: the real seam: the bound support library, the system log and process termination.
#pragma once

#include "platform/Outside.h"
#include "support/mTelquar8.h"

namespace nolvet {

class LibraryOutside final : public Outside {
 public:
// The arguments are a parenthesised list: the call's own parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define NOLVET_BIND_CALL(name, file, result, takes, parameters, arguments)                     \
  SeamResult<result, Takes::k##takes> name parameters override {                               \
    return Invocation<Takes::k##takes, CFunction<result parameters>>{library_.name} arguments; \
  }
  // NOLINTEND(bugprone-macro-parentheses)
  NOLVET_TELQUAR8_FUNCTIONS(NOLVET_BIND_CALL)
#undef NOLVET_BIND_CALL

  bool EventLog(const char* text, std::optional<int32_t> type, EntryKind kind, RunError& error) override {
    return system::WriteEventLog(text, type, kind, error);
  }
  void Terminate() override { system::TerminateNow(); }

 private:
  // A call of a bound function, made with the C function's arguments and the run's error: its result, a
  // text result taken over from the library, or, when the run takes nothing of it, whether it was made.
  // Inline at every call: a few moves and a test around the C call.
  template <Takes takes, typename Signature>
  struct Invocation;
  template <Takes takes, typename Result, typename... Args>
  struct Invocation<takes, Result(Args...)> {
    LazyFunction<Result(Args...)>& function;
    [[gnu::always_inline]] SeamResult<Result, takes> operator()(Args... args, RunError& error) {
      auto bound = function.Bound(error);
      if (bound == nullptr) return {};
      if constexpr (takes == Takes::kNothing) {
        bound(args...);
        return true;
      } else if constexpr (std::is_same_v<Result, char*>) {
        return system::TakeText(bound(args...));
      } else {
        return bound(args...);
      }
    }
  };

  mTelquar8 library_;
};

}  // namespace nolvet
