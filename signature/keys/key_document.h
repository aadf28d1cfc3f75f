// Key documents: the text envelope around every key and signed message (a header
// line, two identity lines, the body between "BEGIN" and "END", the signature between
// "BEGIN SIGNATURE" and "END SIGNATURE"), its writer and its tolerant reader.
#pragma once

#include <cstdint>

inline constexpr char kDocSecretKey[] = "NM";
inline constexpr char kDocPublicKey[] = "NS";
inline constexpr char kDocSignedMessage[] = "SM";

// The highest serial and the longest identifier lines 2 and 3 can carry.
inline constexpr uint32_t kMaxDocumentSerial = 99999999;
inline constexpr int kDocumentUserIdLength = 20;

// A parsed envelope, or one to be written. After reading, `body` and `signature`
// point into the caller's text; nothing is copied.
struct KeyDocumentInfo {
  int version;
  char type[3];
  char ownerUserId[21];
  uint32_t ownerSerial;
  char signerUserId[21];
  uint32_t signerSerial;
  const char* body;
  uint32_t bodyLength;
  uint32_t bodyBinaryLength;  // binary length before armouring ("SM": the text length)
  const char* signature;
  uint32_t signatureLength;   // 0 when unsigned
};

// Writes the document and a terminating NUL. Returns the document length;
// ERR_BAD_ARGUMENT for a null output or info, a serial above 99999999, an identifier
// with a line break in its first 20 characters or a length field beyond eight digits
// (no reader would accept the result); ERR_NO_MEMORY when the document and its NUL do
// not fit. A failed write leaves the output wiped.
[[nodiscard]] int WriteKeyDocument(char* output, int capacity, const KeyDocumentInfo* info);

// Reads the first document of the text (a negative length takes it as NUL-terminated).
// Returns the characters consumed (leading blanks, the document and the line end after
// "END SIGNATURE"), 0 for an empty text, ERR_BAD_ARGUMENT for a null text or output and
// ERR_BAD_DOCUMENT for anything malformed. Never reads beyond the length.
[[nodiscard]] int ReadKeyDocument(const char* text, int length, KeyDocumentInfo* info);

// The value of exactly `count` decimal digits; 0 when any of them is not a digit.
[[nodiscard]] long ParseFixedDecimal(const char* chars, int count);

// vsnprintf's contract: the full formatted length (the text cut to fit, always
// terminated when size > 0), or -1 on a formatting error.
int FormatTo(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
