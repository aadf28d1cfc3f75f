#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"
#include "platform/files/upper_case.h"
#include "platform/text/utf8.h"

namespace {

// Walks a name one character at a time: each character as its capital letter, and each
// byte that starts no whole UTF-8 character as a value of its own, past every character,
// so that it only ever equals the same byte.
class NameLetters {
 public:
  explicit NameLetters(std::string_view name) : name_(name) {}
  bool Done() const { return pos_ >= name_.size(); }
  uint32_t Next() {
    const Utf8Char c = DecodeUtf8At(name_, pos_);
    if (c.length == 0) return kStrayByte + uint8_t(name_[pos_++]);
    pos_ += c.length;
    return UpperCaseForNames(c.character);
  }

 private:
  static constexpr uint32_t kStrayByte = 0x110000;  // past the last character
  std::string_view name_;
  size_t pos_ = 0;
};

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  NameLetters left(a), right(b);
  while (!left.Done() && !right.Done()) {
    if (left.Next() != right.Next()) return false;
  }
  return left.Done() && right.Done();
}
