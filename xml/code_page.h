// Converters between windows-1251, KOI8-R and UTF-8 for element texts and attribute
// values. Only Cyrillic is really converted; other non-ASCII characters become "?".
#pragma once

enum XmlEncoding : int {
  kXmlEncodingUnknown = 0,
  kXmlEncodingCp1251 = 1,
  kXmlEncodingKoi8r = 2,
  kXmlEncodingUtf8 = 3,
};

// A converter writes at most `destinationLength` bytes; the caller allocates one byte
// more and puts the terminating NUL there.
using XmlConverter = void (*)(char* destination, int destinationLength, const unsigned char* source,
                              int sourceLength);

// 1 for "windows-1251" or any name holding "1251", 2 for "koi8-r", 3 for "utf-8"
// (case ignored), else 0.
[[nodiscard]] XmlEncoding EncodingFromName(const char* name);
[[nodiscard]] XmlConverter SelectConverter(int from, int to);

// Characters of a UTF-8 text after an optional byte-order mark; 0 when a byte starts
// no sequence or the last sequence runs past the end.
[[nodiscard]] int Utf8CharCount(const unsigned char* text, int length);
void SkipUtf8Bom(const unsigned char** text, int* length);

void CopyText(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void FillQuestionMarks(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void Cp1251ToKoi8r(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void Koi8rToCp1251(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void Cp1251ToUtf8(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void Utf8ToCp1251(char* destination, int destinationLength, const unsigned char* source, int sourceLength);
void Utf8ToKoi8r(char* destination, int destinationLength, const unsigned char* source, int sourceLength);

// The converted length a destination needs for `length` source bytes: the UTF-8
// character count out of UTF-8 (0 for invalid UTF-8), twice the bytes into UTF-8,
// else the bytes.
[[nodiscard]] int ConvertedLength(int from, int to, const unsigned char* source, int length);
