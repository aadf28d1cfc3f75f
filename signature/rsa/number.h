// The RSA core's multi-precision numbers: arrays of 32-bit digits, least significant
// digit first, with the digit count passed to every operation (operations work on
// exactly that many digits). Every array lives on the caller's stack.
#pragma once

#include <cstdint>

using NumDigit = uint32_t;

inline constexpr int MAX_DIGITS = 65;            // 2048 bits and one spare digit
inline constexpr int MAX_WIDE_DIGITS = 2 * MAX_DIGITS + 1;  // products and division scratch
inline constexpr int DIGIT_BITS = 32;
inline constexpr NumDigit MAX_DIGIT = 0xFFFFFFFFu;

// Big-endian bytes into `digits` digits: the last byte is the lowest; missing high
// digits are zero; bytes beyond the digits are ignored.
void NumDecode(NumDigit* a, int digits, const uint8_t* bytes, int length);
// `digits` digits into exactly `length` big-endian bytes: high-order bytes that do not
// fit are dropped, leading bytes left over are zero.
void NumEncode(uint8_t* bytes, int length, const NumDigit* a, int digits);

void NumAssign(NumDigit* a, const NumDigit* b, int digits);
void NumAssignZero(NumDigit* a, int digits);
void NumAssignDigit(NumDigit* a, NumDigit value, int digits);
// a = 2^k; a stays zero when k >= 32 * digits.
void NumAssignPow2(NumDigit* a, int k, int digits);

// a = b + c and a = b - c; return the carry or borrow (0 or 1).
NumDigit NumAdd(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits);
NumDigit NumSub(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits);
// a (2 * digits digits) = b * c.
void NumMul(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits);
// Shift by s < 32 bits and return the bits shifted out; s >= 32 does nothing.
NumDigit NumShiftLeft(NumDigit* a, const NumDigit* b, unsigned s, int digits);
NumDigit NumShiftRight(NumDigit* a, const NumDigit* b, unsigned s, int digits);

// q (cDigits digits) = c div d and r (dDigits digits) = c mod d, with cDigits up to
// MAX_WIDE_DIGITS and dDigits up to MAX_DIGITS. A zero divisor leaves q and r untouched.
void NumDivMod(NumDigit* q, NumDigit* r, const NumDigit* c, int cDigits, const NumDigit* d,
               int dDigits);
// a (dDigits digits) = b mod d.
void NumMod(NumDigit* a, const NumDigit* b, int bDigits, const NumDigit* d, int dDigits);
// a = b * c mod d, all of `digits` digits.
void NumModMul(NumDigit* a, const NumDigit* b, const NumDigit* c, const NumDigit* d, int digits);
// a = b^c mod d; b and a have dDigits digits, the exponent cDigits.
void NumModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const NumDigit* d,
               int dDigits);
// a = b^-1 mod c; correct only when gcd(b, c) = 1, which is not checked.
void NumModInv(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits);
// a = gcd(b, c).
void NumGcd(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits);

// -1, 0 or 1.
int NumCompare(const NumDigit* a, const NumDigit* b, int digits);
bool NumIsZero(const NumDigit* a, int digits);
// Count of significant digits and of significant bits.
int NumDigits(const NumDigit* a, int digits);
int NumBits(const NumDigit* a, int digits);

// a[1]:a[0] = b * c.
void DigitMul(NumDigit a[2], NumDigit b, NumDigit c);
// *a = (b[1]:b[0]) div c; the caller makes sure the quotient fits one digit.
void DigitDiv(NumDigit* a, const NumDigit b[2], NumDigit c);
// a = b + c * d and a = b - c * d for a digit c; return the carry or borrow digit.
NumDigit NumAddDigitMul(NumDigit* a, const NumDigit* b, NumDigit c, const NumDigit* d, int digits);
NumDigit NumSubDigitMul(NumDigit* a, const NumDigit* b, NumDigit c, const NumDigit* d, int digits);

// A digit array that is wiped when it goes out of scope.
template <int N>
struct WipedDigits {
  NumDigit d[N];
  WipedDigits() = default;
  WipedDigits(const WipedDigits&) = delete;
  WipedDigits& operator=(const WipedDigits&) = delete;
  ~WipedDigits();
  operator NumDigit*() { return d; }
  operator const NumDigit*() const { return d; }
};

void WipeDigits(NumDigit* a, int digits);

template <int N>
WipedDigits<N>::~WipedDigits() {
  WipeDigits(d, N);
}

using Num = WipedDigits<MAX_DIGITS>;
using WideNum = WipedDigits<MAX_WIDE_DIGITS>;
