// Radix-64 armour with the CRC-24 checksum line, and key cards.
#pragma once

#include <cstdint>

// Encodes one group of up to three bytes (a count of 3 or more takes three) into four
// characters, padded with '='. Returns 4.
int Radix64EncodeGroup(const uint8_t* bytes, int count, char* out);

// Decodes four characters into 1 to 3 bytes; -1 when a character needed is invalid.
int Radix64DecodeGroup(const char* chars, uint8_t* out);

// Armour text: lines of 64 characters, each ending in CR LF, then '=' and the four
// characters of the CRC-24 (no line end after it) and a NUL that is not counted.
// Returns the text length, or -1 when the output is too small.
int Radix64Encode(const uint8_t* data, int length, char* out, int capacity);

// Tolerant decoder; a negative length takes the text as NUL-terminated. Returns the
// number of bytes decoded, or -1 on any error (including a checksum mismatch).
int Radix64Decode(const char* text, int length, uint8_t* out, int capacity);

// Writes the key card of (serial, user identifier). Returns its length, or 0 when it
// does not fit.
int FormatKeyParams(char* out, int capacity, uint32_t serial, const char* userId);

// Checks a key card and takes its serial and user identifier (at least 21 characters
// of room). A negative length takes the text as NUL-terminated.
int ParseKeyParams(const char* text, int length, uint32_t* serial, char* userId);
