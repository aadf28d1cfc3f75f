/*
 * Encodes and decodes form URL text and base64, and splits strings on a delimiter. The raw-buffer
 * functions take a length, or -1 for a terminated string. They write at most dstSize-1 bytes plus
 * a terminator and return the count written. The string wrappers size a buffer, call them and trim
 * the result. The base64 functions report the size they need in `length` and write only into a
 * buffer that is large enough.
 */
#include "app/key_server/form_codec.h"

#include <cstring>

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsBase64Alphabet(unsigned char c) { return IsAsciiAlnum(c) || c == '+' || c == '/'; }

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// These are the blanks isspace accepts in the C locale: space, tab, newline, vertical tab, form
// feed and carriage return.
bool IsScanfSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The two characters after a "%" read as a scanf "%x" conversion reads them: blanks
// skipped, a sign allowed, hexadecimal digits up to the first other character. The low
// byte of the number, or a blank when there is none.
char EscapedByte(const char* two) {
  int i = 0;
  while (i < 2 && IsScanfSpace(static_cast<unsigned char>(two[i]))) ++i;
  bool negative = false;
  // A sign uses up one of the two characters, so "-1" reads as -1 and becomes byte 0xFF.
  if (i < 2 && (two[i] == '+' || two[i] == '-')) negative = two[i++] == '-';
  int value = 0;
  int digits = 0;
  for (; i < 2 && HexDigit(static_cast<unsigned char>(two[i])) >= 0; ++i, ++digits) {
    value = value * 16 + HexDigit(static_cast<unsigned char>(two[i]));
  }
  // E.g. "%zz" yields a blank, and UrlDecode still consumes both characters.
  if (digits == 0) return ' ';
  return static_cast<char>(static_cast<unsigned char>(negative ? -value : value));
}

size_t SourceLength(const char* src, int srcLen) {
  return srcLen < 0 ? std::strlen(src) : static_cast<size_t>(srcLen);
}

}  // namespace

std::string StringVector::GetAt(int i) const {
  if (i < 0 || i >= GetCount()) return {};
  return pieces[static_cast<size_t>(i)];
}

StringVector SplitString(std::string_view text, std::string_view delimiter) {
  StringVector result;
  if (delimiter.empty()) {
    result.pieces.emplace_back(text);
    return result;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos;
       at = text.find(delimiter, start)) {
    result.pieces.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  // The rest after the last delimiter is always added, so "a,,b" split on "," gives "a", "", "b",
  // and empty text gives one empty piece.
  result.pieces.emplace_back(text.substr(start));
  return result;
}

int UrlEncode(const char* src, int srcLen, char* dst, int dstSize) {
  if (!src || !dst || dstSize < 1) return 0;
  static const char kHex[] = "0123456789abcdef";
  size_t n = SourceLength(src, srcLen);
  int written = 0;
  for (size_t i = 0; i < n && written < dstSize - 1; ++i) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    if (IsAsciiAlnum(c)) {
      dst[written++] = static_cast<char>(c);
    } else if (c == ' ') {
      dst[written++] = '+';
    } else {
      // An escape needs three bytes; when fewer are free, the output stops short instead of
      // writing part of one.
      if (dstSize - 1 - written < 3) break;
      dst[written++] = '%';
      dst[written++] = kHex[c >> 4];
      dst[written++] = kHex[c & 15];
    }
  }
  dst[written] = '\0';
  return written;
}

size_t UrlEncodedLength(std::string_view src) {
  size_t length = 0;
  for (char ch : src) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Counts as UrlEncode writes, with no buffer limit, e.g. "a b/" needs 1+1+1+3 = 6.
    length += (IsAsciiAlnum(c) || c == ' ') ? 1 : 3;
  }
  return length;
}

int UrlDecode(const char* src, int srcLen, char* dst, int dstSize) {
  if (!src || !dst || dstSize < 1) return 0;
  size_t n = SourceLength(src, srcLen);
  int written = 0;
  for (size_t i = 0; i < n && written < dstSize - 1; ++i) {
    char c = src[i];
    if (c == '+') {
      dst[written++] = ' ';
    } else if (c == '%') {
      // A '%' with fewer than two characters after it ends the decoding there.
      if (n - i - 1 < 2) break;
      dst[written++] = EscapedByte(src + i + 1);
      i += 2;
    } else {
      dst[written++] = c;
    }
  }
  dst[written] = '\0';
  return written;
}

std::optional<std::string> UrlDecodeString(std::string_view text) {
  // One byte more than a value may hold tells a value that is too long from one that fits.
  std::string buffer(kMaxReplyValue + 2, '\0');
  // UrlDecode takes an int length, so larger inputs are refused before the cast.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  int written = UrlDecode(text.data(), static_cast<int>(text.size()), buffer.data(),
                          static_cast<int>(buffer.size()));
  // UrlDecode writes at most buffer size - 1 = kMaxReplyValue + 1 bytes, so reaching that count
  // means the value was too long.
  if (static_cast<size_t>(written) > kMaxReplyValue) return std::nullopt;
  buffer.resize(static_cast<size_t>(written));
  return buffer;
}

uint8_t Base64CharValue(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Any other character maps to 0; Base64Decode passes only alphabet characters here.
  return 0;
}

bool Base64Decode(const void* source, unsigned srcLen, uint8_t* dst, unsigned& length) {
  const unsigned char* src = static_cast<const unsigned char*>(source);
  if (!src && srcLen) return false;
  // Count the characters that take part; a "=" may only be followed by another "=".
  size_t letters = 0;
  size_t fills = 0;
  for (unsigned i = 0; i < srcLen; ++i) {
    if (IsBase64Alphabet(src[i])) {
      if (fills) return false;
      ++letters;
    } else if (src[i] == '=') {
      ++fills;
    }
  }
  size_t total = letters + fills;
  // E.g. "QUI=" has 3 letters and 1 fill: 4 in total, so 4/4*3-1 = 2 bytes.
  if (total % 4 != 0 || fills > 2) return false;
  size_t needed = total / 4 * 3 - fills;
  if (needed > UINT32_MAX) return false;
  unsigned capacity = length;
  length = static_cast<unsigned>(needed);
  if (!dst) return true;
  if (capacity < needed) return false;

  uint8_t group[4];
  int inGroup = 0;
  size_t out = 0;
  for (unsigned i = 0; i < srcLen; ++i) {
    unsigned char c = src[i];
    if (!IsBase64Alphabet(c) && c != '=') continue;
    // 64 marks a fill; a group stops at its first fill, giving one byte for "xx==" and two for
    // "xxx=".
    group[inGroup++] = c == '=' ? 64 : Base64CharValue(static_cast<char>(c));
    if (inGroup < 4) continue;
    inGroup = 0;
    dst[out++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
    if (group[2] == 64) break;
    dst[out++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
    if (group[3] == 64) break;
    dst[out++] = static_cast<uint8_t>(group[2] << 6 | group[3]);
  }
  return true;
}

bool Base64Encode(const void* source, unsigned srcLen, char* dst, unsigned& length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLine = 72;
  const unsigned char* src = static_cast<const unsigned char*>(source);
  if (!src && srcLen) return false;
  size_t characters = (static_cast<size_t>(srcLen) + 2) / 3 * 4;
  // Two extra bytes, CR LF, are added per started line of 72; e.g. 100 bytes give 136 characters
  // over two lines, 140 bytes in all.
  size_t needed = characters + 2 * ((characters + kLine - 1) / kLine);
  if (needed > UINT32_MAX) return false;
  unsigned capacity = length;
  length = static_cast<unsigned>(needed);
  if (!dst) return true;
  if (capacity < needed) return false;

  size_t out = 0;
  size_t onLine = 0;
  auto put = [&](char c) {
    dst[out++] = c;
    if (++onLine == kLine) {
      dst[out++] = '\r';
      dst[out++] = '\n';
      onLine = 0;
    }
  };
  for (unsigned i = 0; i < srcLen; i += 3) {
    unsigned left = srcLen - i;
    uint32_t bits = uint32_t(src[i]) << 16;
    if (left > 1) bits |= uint32_t(src[i + 1]) << 8;
    if (left > 2) bits |= src[i + 2];
    put(kAlphabet[bits >> 18 & 63]);
    put(kAlphabet[bits >> 12 & 63]);
    // A last group of one or two bytes is padded with '=' to four characters.
    put(left > 1 ? kAlphabet[bits >> 6 & 63] : '=');
    put(left > 2 ? kAlphabet[bits & 63] : '=');
  }
  // A partly filled last line also gets its CR LF; a full line already has one from put.
  if (onLine) {
    dst[out++] = '\r';
    dst[out++] = '\n';
  }
  return true;
}

std::optional<std::string> Base64DecodeBytes(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;
  // Decoded data is never longer than its text, so the text's size plus one is always enough.
  std::string buffer(text.size() + 1, '\0');
  unsigned length = static_cast<unsigned>(buffer.size());
  if (!Base64Decode(text.data(), static_cast<unsigned>(text.size()),
                    reinterpret_cast<uint8_t*>(buffer.data()), length)) {
    return std::nullopt;
  }
  buffer.resize(length);
  return buffer;
}

std::string Base64DecodeString(std::string_view text) {
  std::optional<std::string> bytes = Base64DecodeBytes(text);
  if (!bytes) return {};
  // The result is cut at the first zero byte, and text that does not decode gives an empty string.
  bytes->resize(std::strlen(bytes->c_str()));
  return *bytes;
}
