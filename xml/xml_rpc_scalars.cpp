#include "xml/xml_rpc_scalars.h"

#include <charconv>
#include <cstring>

#include "xml/xml_rpc.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at least one, at most `limit`.
bool ParseDigits(const char* text, uint64_t limit, uint64_t* value) {
  if (!*text) return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (!IsDigit(*p)) return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 64;
  return -1;
}

}  // namespace

bool XmlRpcParseInt(const char* text, int32_t* value) {
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint64_t v;
  if (!ParseDigits(text, negative ? 2147483648ull : 2147483647ull, &v)) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

bool XmlRpcParseBoolean(const char* text, int32_t* value) {
  if (IsDigit(*text)) {
    uint64_t v;
    if (!ParseDigits(text, 2147483647ull, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
  }
  if (std::strcmp(text, "true") == 0) {
    *value = 1;
    return true;
  }
  if (std::strcmp(text, "false") == 0) {
    *value = 0;
    return true;
  }
  return false;
}

bool XmlRpcParseDouble(const char* text, double* value) {
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!*text) return false;
  int dots = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '.') ++dots;
    else if (IsDigit(*p)) ++digits;
    else return false;
  }
  if (dots > 1) return false;
  double v = 0;
  if (digits > 0) {
    // from_chars reads "." the same whatever the locale says.
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end) return false;
  }
  *value = negative ? -v : v;
  return true;
}

bool XmlRpcParseDateTime(const char* text, XmlRpcDateTime* value) {
  if (std::strlen(text) != 17 || text[8] != 'T' || text[11] != ':' || text[14] != ':') return false;
  auto field = [text](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (!IsDigit(text[at + i])) return 0;
      v = v * 10 + (text[at + i] - '0');
    }
    return v;
  };
  value->year = static_cast<uint16_t>(field(0, 4));
  value->month = static_cast<uint8_t>(field(4, 2));
  value->day = static_cast<uint8_t>(field(6, 2));
  value->hour = static_cast<uint8_t>(field(9, 2));
  value->minute = static_cast<uint8_t>(field(12, 2));
  value->second = static_cast<uint8_t>(field(15, 2));
  value->spare = 0;
  return true;
}

int XmlRpcBase64Decode(const char* text, int length, unsigned char* out) {
  int symbols = 0;
  int fills = 0;
  for (int i = 0; i < length; ++i) {
    int v = Base64Value(static_cast<unsigned char>(text[i]));
    if (v < 0) continue;
    ++symbols;
    if (v == 64) ++fills;
  }
  if (symbols % 4 != 0 || fills > 2) return -1;
  int group[4];
  int n = 0;
  int written = 0;
  for (int i = 0; i < length; ++i) {
    int v = Base64Value(static_cast<unsigned char>(text[i]));
    if (v < 0) continue;
    group[n++] = v;
    if (n < 4) continue;
    n = 0;
    // "=" as the third symbol leaves one byte, as the fourth two; it counts as zero bits.
    int bytes = group[2] == 64 ? 1 : group[3] == 64 ? 2 : 3;
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k) bits = (bits << 6) | static_cast<unsigned>(group[k] == 64 ? 0 : group[k]);
    if (out) {
      unsigned char b[3] = {static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                            static_cast<unsigned char>(bits)};
      std::memcpy(out + written, b, static_cast<size_t>(bytes));
    }
    written += bytes;
  }
  return written;
}
