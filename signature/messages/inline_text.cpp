#include "signature/messages/inline_text.h"

#include <string_view>

#include "signature/messages/message_entry.h"

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Trailing blanks and LFs off a normalised text.
int TrimEnd(const char* text, int length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\n')) --length;
  return length;
}

}  // namespace

int InlineSignedText::Parse(const char* text, int length) {
  LibFree(buffer_);
  buffer_ = nullptr;
  signedLength_ = 0;
  armour_ = nullptr;
  armourLength_ = 0;

  const int total = TextLength(text, length);
  if (total < 0) return total;
  int start = 0;
  while (start < total && (IsBlankOrTab(text[start]) || IsLineEnd(text[start]))) ++start;

  buffer_ = static_cast<char*>(LibAlloc(static_cast<size_t>(total - start) + 1));
  if (!buffer_) return ERR_NO_MEMORY;
  int size = 0;
  for (int i = start; i < total;) {
    const char c = text[i];
    if (IsBlankOrTab(c) || IsLineEnd(c)) {
      const bool blanks = IsBlankOrTab(c);
      while (i < total && (blanks ? IsBlankOrTab(text[i]) : IsLineEnd(text[i]))) ++i;
      buffer_[size++] = blanks ? ' ' : '\n';
    } else {
      buffer_[size++] = c;
      ++i;
    }
  }
  size = TrimEnd(buffer_, size);
  buffer_[size] = '\0';

  const std::string_view normalised(buffer_, static_cast<size_t>(size));
  const size_t begin = normalised.find(kInlineBegin);
  if (begin == std::string_view::npos) return ERR_BAD_DOCUMENT;
  size_t armourStart = begin + sizeof(kInlineBegin) - 1;
  while (armourStart < normalised.size() && IsLineEnd(normalised[armourStart])) ++armourStart;
  const size_t end = normalised.find(kInlineEnd, armourStart);
  if (end == std::string_view::npos) return ERR_BAD_DOCUMENT;

  armour_ = buffer_ + armourStart;
  armourLength_ = static_cast<int>(end - armourStart);
  signedLength_ = TrimEnd(buffer_, static_cast<int>(begin));
  // The signed text ends the block as a C string; the armour lies beyond it.
  buffer_[signedLength_] = '\0';
  return 0;
}
