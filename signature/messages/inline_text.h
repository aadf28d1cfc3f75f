// Normalising a text with an inline signature block, so that line-end style and runs of
// blanks do not change what was signed.
#pragma once

#include "signature/frame/library.h"

inline constexpr char kInlineBegin[] = "BEGIN SIGNATURE";
inline constexpr char kInlineEnd[] = "END SIGNATURE";

// A normalised inline-signed text: the signed text at the start of a LibAlloc block
// (NUL-terminated), and the armour between the two block lines, inside the same block.
class InlineSignedText {
 public:
  InlineSignedText() = default;
  ~InlineSignedText() { LibFree(buffer_); }
  InlineSignedText(const InlineSignedText&) = delete;
  InlineSignedText& operator=(const InlineSignedText&) = delete;

  // Normalises the text (a negative length: NUL-terminated) and finds its signature
  // block. 0, ERR_NO_MEMORY, or ERR_BAD_DOCUMENT when "BEGIN SIGNATURE" or, after it,
  // "END SIGNATURE" is missing.
  [[nodiscard]] int Parse(const char* text, int length);

  const char* signedText() const { return buffer_; }
  int signedLength() const { return signedLength_; }
  const char* armour() const { return armour_; }
  int armourLength() const { return armourLength_; }

  // Hands the block over to the caller, who frees it with LibFree.
  [[nodiscard]] char* Release() {
    char* block = buffer_;
    buffer_ = nullptr;
    return block;
  }

 private:
  char* buffer_ = nullptr;
  int signedLength_ = 0;
  const char* armour_ = nullptr;
  int armourLength_ = 0;
};
