// The code phrase as the key library receives it: its windows-1251 bytes, so key files
// stay interchangeable with the Windows program. The phrase rules judge these bytes.
#pragma once

#include <string>
#include <string_view>

#include "signature/frame/secure_buffer.h"

struct PhraseBytesResult {
  bool ok = true;
  std::string error;  // the message to show when !ok

  explicit operator bool() const { return ok; }
};

// The messages for a character windows-1251 lacks: in the code phrase, in the PKCS#12
// password.
inline constexpr unsigned kPhraseUnusableCharacter = 300;
inline constexpr unsigned kPfxUnusableCharacter = 449;

// The phrase's windows-1251 bytes into `bytes`. A character windows-1251 lacks (or text
// that is not UTF-8) is refused with the message of string entry `unusableText` naming
// it; `bytes` is then empty.
[[nodiscard]] PhraseBytesResult CodePhraseBytes(std::string_view phrase, SecureString& bytes,
                                                unsigned unusableText = kPhraseUnusableCharacter);
