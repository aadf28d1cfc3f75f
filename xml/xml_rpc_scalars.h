// The typed contents of XML-RPC values.
#pragma once

#include <cstdint>

struct XmlRpcDateTime;

// An optional sign and decimal digits, within 32 bits.
[[nodiscard]] bool XmlRpcParseInt(const char* text, int32_t* value);
// All digits (their value), or exactly "true" or "false".
[[nodiscard]] bool XmlRpcParseBoolean(const char* text, int32_t* value);
// An optional sign, then digits with at most one ".", read the same in every locale.
[[nodiscard]] bool XmlRpcParseDouble(const char* text, double* value);
// YYYYMMDDTHH:MM:SS; a field holding a non-digit reads as 0.
[[nodiscard]] bool XmlRpcParseDateTime(const char* text, XmlRpcDateTime* value);
// Base64 with "=" fill and other characters skipped: the decoded length, or -1 when the
// count of alphabet characters and "=" is not a multiple of four or there are more
// than two "=". The bytes go to `out` when it is given; counting and decoding follow
// the same group rule, so the count is what the decoding writes.
[[nodiscard]] int XmlRpcBase64Decode(const char* text, int length, unsigned char* out);
