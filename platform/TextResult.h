// TextResult.h: a text result of the library, read where the library left it and released when dropped,
// so that the page copies it once, straight into its line. A stand-in's result holds a string of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace nolvet {

class TextResult {
 public:
  using Release = void (*)(char* text);

  TextResult() = default;
  explicit TextResult(std::string text) : own_(std::move(text)) {}
  // Takes over the library's block; `release` gives it back.
  TextResult(char* text, size_t length, Release release) : text_(text), length_(length), release_(release) {}
  TextResult(TextResult&& other) noexcept
      : own_(std::move(other.own_)),
        text_(std::exchange(other.text_, nullptr)),
        length_(other.length_),
        release_(other.release_) {}
  TextResult(const TextResult&) = delete;
  TextResult& operator=(const TextResult&) = delete;
  TextResult& operator=(TextResult&&) = delete;
  ~TextResult() {
    if (text_ != nullptr) release_(text_);
  }

  std::string_view View() const { return text_ != nullptr ? std::string_view(text_, length_) : own_; }

 private:
  std::string own_;
  char* text_ = nullptr;
  size_t length_ = 0;
  Release release_ = nullptr;
};

}  // namespace nolvet
