// TextResult.h: a text result of the library, read where the library left it and released when dropped,
// so that the page copies it once, straight into its line.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace nolvet {

class TextResult {
 public:
  using Release = void (*)(char* text);

  TextResult() = default;
  // Takes over a block of `length` characters; `release` gives it back.
  TextResult(char* text, size_t length, Release release) : text_(text), length_(length), release_(release) {}
  TextResult(TextResult&& other) noexcept
      : text_(std::exchange(other.text_, nullptr)), length_(other.length_), release_(other.release_) {}
  TextResult& operator=(TextResult&& other) noexcept {
    if (this != &other) {
      Drop();
      text_ = std::exchange(other.text_, nullptr);
      length_ = other.length_;
      release_ = other.release_;
    }
    return *this;
  }
  TextResult(const TextResult&) = delete;
  TextResult& operator=(const TextResult&) = delete;
  ~TextResult() { Drop(); }

  // An empty text when the library gave none.
  std::string_view View() const {
    return text_ != nullptr ? std::string_view(text_, length_) : std::string_view();
  }

 private:
  void Drop() {
    if (text_ != nullptr) release_(text_);
    text_ = nullptr;
  }

  char* text_ = nullptr;
  size_t length_ = 0;
  Release release_ = nullptr;
};

}  // namespace nolvet
