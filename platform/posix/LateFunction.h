// LateFunction.h: a function of the C library that only a failure needs, looked up at its first call
// rather than imported. The loader binds every import at each start, for every request, whether the run
// calls it or not.
#pragma once

#include <dlfcn.h>

namespace nolvet::system {

template <typename Function>
class LateFunction {
 public:
  explicit constexpr LateFunction(const char* name) : name_(name) {}

  // The function, found once; nullptr when the C library does not give it.
  [[nodiscard]] Function* Find() {
    if (address_ == nullptr) address_ = reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name_));
    return address_;
  }

 private:
  const char* name_;
  Function* address_ = nullptr;
};

}  // namespace nolvet::system
