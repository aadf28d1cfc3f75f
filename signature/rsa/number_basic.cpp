#include <openssl/crypto.h>

#include <cstring>

#include "signature/rsa/number.h"

void WipeDigits(NumDigit* a, int digits) {
  if (digits > 0) OPENSSL_cleanse(a, sizeof(NumDigit) * static_cast<size_t>(digits));
}

void NumDecode(NumDigit* a, int digits, const uint8_t* bytes, int length) {
  int j = length - 1;
  for (int i = 0; i < digits; ++i) {
    NumDigit t = 0;
    for (unsigned shift = 0; j >= 0 && shift < DIGIT_BITS; --j, shift += 8)
      t |= static_cast<NumDigit>(bytes[j]) << shift;
    a[i] = t;
  }
}

void NumEncode(uint8_t* bytes, int length, const NumDigit* a, int digits) {
  int j = length - 1;
  for (int i = 0; i < digits && j >= 0; ++i) {
    NumDigit t = a[i];
    for (unsigned shift = 0; j >= 0 && shift < DIGIT_BITS; --j, shift += 8)
      bytes[j] = static_cast<uint8_t>(t >> shift);
  }
  for (; j >= 0; --j) bytes[j] = 0;
}

void NumAssign(NumDigit* a, const NumDigit* b, int digits) {
  if (digits > 0 && a != b) std::memmove(a, b, sizeof(NumDigit) * static_cast<size_t>(digits));
}

void NumAssignZero(NumDigit* a, int digits) {
  if (digits > 0) std::memset(a, 0, sizeof(NumDigit) * static_cast<size_t>(digits));
}

void NumAssignDigit(NumDigit* a, NumDigit value, int digits) {
  NumAssignZero(a, digits);
  if (digits > 0) a[0] = value;
}

void NumAssignPow2(NumDigit* a, int k, int digits) {
  NumAssignZero(a, digits);
  if (k < 0 || k >= DIGIT_BITS * digits) return;
  a[k / DIGIT_BITS] = NumDigit{1} << (k % DIGIT_BITS);
}

NumDigit NumAdd(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits) {
  uint64_t carry = 0;
  for (int i = 0; i < digits; ++i) {
    carry += static_cast<uint64_t>(b[i]) + c[i];
    a[i] = static_cast<NumDigit>(carry);
    carry >>= 32;
  }
  return static_cast<NumDigit>(carry);
}

NumDigit NumSub(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits) {
  NumDigit borrow = 0;
  for (int i = 0; i < digits; ++i) {
    uint64_t t = static_cast<uint64_t>(b[i]) - c[i] - borrow;
    a[i] = static_cast<NumDigit>(t);
    borrow = static_cast<NumDigit>((t >> 32) & 1);
  }
  return borrow;
}

void NumMul(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits) {
  NumDigit t[2 * MAX_DIGITS];
  if (digits <= 0 || digits > MAX_DIGITS) return;
  NumAssignZero(t, 2 * digits);
  int bDigits = NumDigits(b, digits);
  int cDigits = NumDigits(c, digits);
  for (int i = 0; i < bDigits; ++i)
    t[i + cDigits] += NumAddDigitMul(&t[i], &t[i], b[i], c, cDigits);
  NumAssign(a, t, 2 * digits);
  WipeDigits(t, 2 * digits);
}

NumDigit NumShiftLeft(NumDigit* a, const NumDigit* b, unsigned s, int digits) {
  if (s >= DIGIT_BITS) return 0;
  NumDigit carry = 0;
  for (int i = 0; i < digits; ++i) {
    NumDigit bi = b[i];
    a[i] = (bi << s) | carry;
    carry = s ? bi >> (DIGIT_BITS - s) : 0;
  }
  return carry;
}

NumDigit NumShiftRight(NumDigit* a, const NumDigit* b, unsigned s, int digits) {
  if (s >= DIGIT_BITS) return 0;
  NumDigit carry = 0;
  for (int i = digits - 1; i >= 0; --i) {
    NumDigit bi = b[i];
    a[i] = (bi >> s) | carry;
    carry = s ? bi << (DIGIT_BITS - s) : 0;
  }
  return carry;
}

int NumCompare(const NumDigit* a, const NumDigit* b, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

bool NumIsZero(const NumDigit* a, int digits) {
  for (int i = 0; i < digits; ++i)
    if (a[i]) return false;
  return true;
}

int NumDigits(const NumDigit* a, int digits) {
  int i = digits;
  while (i > 0 && a[i - 1] == 0) --i;
  return i;
}

int NumBits(const NumDigit* a, int digits) {
  int n = NumDigits(a, digits);
  if (n == 0) return 0;
  NumDigit top = a[n - 1];
  int bits = 0;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return (n - 1) * DIGIT_BITS + bits;
}

void DigitMul(NumDigit a[2], NumDigit b, NumDigit c) {
  uint64_t t = static_cast<uint64_t>(b) * c;
  a[0] = static_cast<NumDigit>(t);
  a[1] = static_cast<NumDigit>(t >> 32);
}

void DigitDiv(NumDigit* a, const NumDigit b[2], NumDigit c) {
  uint64_t dividend = (static_cast<uint64_t>(b[1]) << 32) | b[0];
  *a = static_cast<NumDigit>(dividend / c);
}

NumDigit NumAddDigitMul(NumDigit* a, const NumDigit* b, NumDigit c, const NumDigit* d, int digits) {
  if (c == 0) {
    NumAssign(a, b, digits);
    return 0;
  }
  uint64_t carry = 0;
  for (int i = 0; i < digits; ++i) {
    carry += static_cast<uint64_t>(c) * d[i] + b[i];
    a[i] = static_cast<NumDigit>(carry);
    carry >>= 32;
  }
  return static_cast<NumDigit>(carry);
}

NumDigit NumSubDigitMul(NumDigit* a, const NumDigit* b, NumDigit c, const NumDigit* d, int digits) {
  if (c == 0) {
    NumAssign(a, b, digits);
    return 0;
  }
  uint64_t borrow = 0;
  for (int i = 0; i < digits; ++i) {
    uint64_t product = static_cast<uint64_t>(c) * d[i] + borrow;
    NumDigit low = static_cast<NumDigit>(product);
    borrow = product >> 32;
    NumDigit bi = b[i];
    a[i] = bi - low;
    if (a[i] > bi) ++borrow;
  }
  return static_cast<NumDigit>(borrow);
}
