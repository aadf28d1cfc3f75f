// Reading the bytes of a key file that may be anchored.
//
// An anchored file is "HARDANCHOR", a line feed, the cipher text in hexadecimal and a
// line feed. A file is anchored when its first 10 bytes are "HARDANCHOR"; anything
// shorter or different is a plain file. The cipher text runs from behind the first line
// feed to the next line feed or the end of the data; what stands between the header and
// the first line feed, and after the second, is ignored. A header without any line feed
// has no cipher text and reads as the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/secure_buffer.h"

inline constexpr char kAnchorHeader[] = "HARDANCHOR";
inline constexpr size_t kAnchorHeaderLength = 10;

struct AnchoredFileText {
  int wasAnchored = 0;  // 1 when the bytes carried the header
  SecureBytes text;     // a plain file's bytes, or an anchored file's text up to its first NUL
};

[[nodiscard]] bool HasAnchorHeader(const uint8_t* data, size_t size);

// The text of a file's bytes, decrypted when anchored (the empty text when the machine
// identity cannot be formed, the reason then in `failure` when given). Reads nothing
// outside data[0, size).
[[nodiscard]] AnchoredFileText DecodeAnchoredFile(const uint8_t* data, size_t size,
                                                  std::string* failure = nullptr);
