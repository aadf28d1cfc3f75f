// The text codecs of the key-server exchange: form encoding (application/x-www-form-
// urlencoded, lower-case %xx), Base64 (standard alphabet, "=" fill) and the string
// splitter the reply parser uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of a split text; always at least one.
class StringVector {
 public:
  // A copy of piece `i`; an empty text when there is no such piece.
  [[nodiscard]] std::string GetAt(int i) const;
  [[nodiscard]] int GetCount() const { return static_cast<int>(pieces.size()); }

  std::vector<std::string> pieces;
};

// Splits `text` at every occurrence of `delimiter`: one piece more than there are
// delimiters, empty pieces included ("a&" gives "a" and ""). An empty delimiter splits
// nothing.
[[nodiscard]] StringVector SplitString(std::string_view text, std::string_view delimiter);

// Form-encodes `srcLen` bytes of `src` (a negative length: up to the NUL) into `dst` of
// `dstSize` bytes: letters and digits stay, a blank becomes "+", every other byte
// "%xx". Stops before an escape that would not fit. Returns the characters written; a
// NUL always follows them. A null source or destination, or `dstSize` below 1, gives 0
// and writes nothing.
int UrlEncode(const char* src, int srcLen, char* dst, int dstSize);
// The number of characters UrlEncode would write for the whole of `src`.
[[nodiscard]] size_t UrlEncodedLength(std::string_view src);

// Form-decodes into `dst` (same conventions as UrlEncode): "+" is a blank, "%xx" the
// byte of its hexadecimal number (no number: a blank); a "%" without two characters
// after it ends the decoding.
int UrlDecode(const char* src, int srcLen, char* dst, int dstSize);
// The longest decoded reply value the exchange accepts, in bytes.
inline constexpr size_t kMaxReplyValue = 4095;
// The decoded value, every byte of it (a "%00" stays a NUL); none when it would be
// longer than kMaxReplyValue bytes.
[[nodiscard]] std::optional<std::string> UrlDecodeString(std::string_view text);

// A-Z 0-25, a-z 26-51, 0-9 52-61, "+" 62, "/" 63, anything else 0.
[[nodiscard]] uint8_t Base64CharValue(char c);
// Decodes the alphabet characters of `src`, skipping everything else (line breaks,
// blanks). `length` holds the capacity of `dst` on entry and the decoded length on
// return; a null `dst` only asks for the length. Fails on a count of characters that is
// not a multiple of four, on a "=" anywhere but the last one or two places, and when
// the capacity is too small; nothing is written past the computed length.
[[nodiscard]] bool Base64Decode(const void* src, unsigned srcLen, uint8_t* dst, unsigned& length);
// Encodes with a CR LF after every 72 characters and at the end; `length` as above.
[[nodiscard]] bool Base64Encode(const void* src, unsigned srcLen, char* dst, unsigned& length);
// The decoded bytes, NULs included; none when `text` is not valid Base64.
[[nodiscard]] std::optional<std::string> Base64DecodeBytes(std::string_view text);
// The decoded text up to its first NUL; empty when `text` is not valid Base64.
[[nodiscard]] std::string Base64DecodeString(std::string_view text);
