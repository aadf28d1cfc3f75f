// The cipher of anchored files: RC5-32/12 in CBC mode from a zero IV, keyed with the
// SHA-1 digest of the machine identity, over the text padded cyclically to the next
// multiple of 32 bytes above its length, written as lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/secure_buffer.h"
#include "binding/rc5_cbc.h"

inline constexpr int kAnchorRounds = 12;
inline constexpr int kAnchorKeyLength = 20;  // a SHA-1 digest
inline constexpr int kAnchorPadding = 32;

// L for a text of n bytes: the next multiple of 32 above n (a whole 32 more when n is
// already a multiple).
constexpr long long AnchoredPlainLength(long long n) { return n + kAnchorPadding - n % kAnchorPadding; }

// The key schedule for an identity text; nullopt for a null identity.
[[nodiscard]] std::optional<Rc5Cbc> DeriveAnchorKey(const char* identity);

// With out null: the size of the hexadecimal output with its NUL (2L + 1). Otherwise
// pads and enciphers the n bytes of text (n below 0: the text's own length) and writes
// 2L digits and a NUL into out, which must hold the size the query gave; returns 2L.
// -1 when the machine identity cannot be formed (for the query too) or n is too large.
[[nodiscard]] int AnchorEncrypt(const char* text, int n, char* out);
// The same, saying in `failure` why the identity could not be formed.
[[nodiscard]] int AnchorEncrypt(const char* text, int n, char* out, std::string* failure);

// Deciphers the bytes of the digit pairs at the start of hex (see HexToBytes) and
// copies the result up to its first NUL into out, which must hold length / 2 + 1
// bytes; returns the text's length, or -1 when the machine identity cannot be formed.
[[nodiscard]] int AnchorDecrypt(const char* hex, int length, char* out);
[[nodiscard]] int AnchorDecrypt(const char* hex, int length, char* out, std::string* failure);

// The same as a text; a length below 0 means the input's own length. nullopt without
// identity.
[[nodiscard]] std::optional<SecureString> AnchorDecryptToString(const char* hex, int length);

// "HARDANCHOR", a line feed, the hexadecimal cipher text of the text, a line feed;
// nullopt when the cipher text cannot be formed, with the reason in `failure`.
[[nodiscard]] std::optional<std::string> MakeAnchoredText(const char* text, int n,
                                                          std::string* failure = nullptr);
