// Code-page tables. The two single-byte code pages are kept once, as their Unicode
// values; every conversion table below is derived from them.
#pragma once

#include <cstdint>

// Unicode values of the bytes 0x80-0xFF; 0 marks a byte the code page leaves undefined.
extern const char16_t kCp1251Unicode[128];
extern const char16_t kKoi8rUnicode[128];

// The Cyrillic letters (А-я, Ё, ё) moved between the two code pages; other bytes map
// to themselves.
extern const unsigned char kCp1251ToKoi8r[256];
extern const unsigned char kKoi8rToCp1251[256];

// Length of the UTF-8 sequence a byte starts; 0 for bytes that start none.
extern const unsigned char kUtf8LeadLength[256];

// Indexed by the second byte of a two-byte sequence led by 0xD0 or 0xD1 (U+0400 to
// U+047F): the byte of that character in the code page, or "?" when it has none.
extern const unsigned char kUtf8D0ToCp1251[256];
extern const unsigned char kUtf8D1ToCp1251[256];
extern const unsigned char kUtf8D0ToKoi8r[256];
extern const unsigned char kUtf8D1ToKoi8r[256];
