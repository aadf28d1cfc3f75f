// Secrets (phrases, PINs, key material) live in these: wiped with OPENSSL_cleanse when
// they go and when they are reassigned. Pass them by reference.
#pragma once

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Wipes only the object's own sizeof(object) bytes in place; memory it points to is not reached.
template <typename T>
inline void Wipe(T& object) {
  OPENSSL_cleanse(&object, sizeof(object));
}

// Owns a byte vector and wipes its contents before each clear, assign, reassignment, resize and
// destruction, so the old bytes are overwritten before the block is freed.
class SecureBytes {
 public:
  SecureBytes() = default;
  explicit SecureBytes(size_t size) : bytes_(size, 0) {}
  SecureBytes(const void* data, size_t size)
      : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  explicit SecureBytes(std::string_view text) : SecureBytes(text.data(), text.size()) {}
  ~SecureBytes() { clear(); }

  SecureBytes(const SecureBytes& other) : bytes_(other.bytes_) {}
  SecureBytes& operator=(const SecureBytes& other) {
    if (this != &other) {
      clear();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  // Takes the other's block rather than copying it, so no second copy of the secret is made.
  SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecureBytes& operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
      clear();
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }

  // Wipes the size() bytes in use before releasing them; an empty vector is skipped.
  void clear() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
  }
  // Resizing may move the bytes; wipe the old block first by copying through.
  void resize(size_t size) {
    // The new block is built first and the kept prefix copied into it, so clear can wipe the old
    // block before it is freed. Shrinking 8 bytes to 3 keeps bytes 0 to 2 and wipes all 8 old
    // ones; growing to 12 leaves bytes 8 to 11 zero.
    std::vector<uint8_t> next(size, 0);
    size_t keep = std::min(size, bytes_.size());
    if (keep) std::memcpy(next.data(), bytes_.data(), keep);
    clear();
    bytes_ = std::move(next);
  }
  void assign(const void* data, size_t size) {
    // The old bytes are wiped before the vector takes the new ones.
    clear();
    bytes_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A text secret (phrase, PIN, password) kept NUL-terminated for C interfaces.
class SecureString {
 public:
  SecureString() = default;
  SecureString(std::string_view text) { assign(text); }  // NOLINT: implicit by design
  // A null pointer gives an empty string.
  SecureString(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
  ~SecureString() { clear(); }
  // Goes through assign, so the copy gets its own reserved block.
  SecureString(const SecureString& other) { assign(other.view()); }
  SecureString& operator=(const SecureString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  // This string starts empty, so the swap leaves the other holding an empty string and no secret.
  SecureString(SecureString&& other) noexcept { swap(other); }
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      clear();
      swap(other);
    }
    return *this;
  }
  SecureString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  // The text is copied before the old one is wiped, so assigning a view of this object's own text
  // still reads live bytes.
  void assign(std::string_view text) {
    std::string next;
    next.reserve(std::max<size_t>(text.size(), 32));  // stay clear of the small-string buffer
    next.assign(text.data(), text.size());
    clear();
    text_.swap(next);
  }
  void clear() {
    // Wipes up to capacity rather than size, then swaps with an empty string so that the wiped
    // block is released.
    if (text_.capacity()) OPENSSL_cleanse(text_.data(), text_.capacity());
    std::string().swap(text_);
  }
  void swap(SecureString& other) noexcept { text_.swap(other.text_); }

  const char* c_str() const { return text_.c_str(); }
  std::string_view view() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  bool operator==(const SecureString& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};
