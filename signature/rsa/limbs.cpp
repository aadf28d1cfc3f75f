#include "signature/rsa/limbs.h"

void LimbsFromDigits(MontLimb* out, int limbs, const NumDigit* a, int digits) {
  for (int i = 0; i < limbs; ++i) {
    MontLimb low = 2 * i < digits ? a[2 * i] : 0;
    MontLimb high = 2 * i + 1 < digits ? a[2 * i + 1] : 0;
    out[i] = low | (high << 32);
  }
}

void DigitsFromLimbs(NumDigit* out, int digits, const MontLimb* a, int limbs) {
  for (int i = 0; i < digits; ++i) {
    int limb = i / 2;
    out[i] = limb < limbs ? static_cast<NumDigit>(a[limb] >> (32 * (i % 2))) : 0;
  }
}

void MulLimbs(MontLimb* r, const MontLimb* a, const MontLimb* b, int limbs) {
  for (int j = 0; j < 2 * limbs; ++j) r[j] = 0;
  for (int i = 0; i < limbs; ++i) {
    MontLimb carry = 0;
    for (int j = 0; j < limbs; ++j) {
      MontWide t = static_cast<MontWide>(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<MontLimb>(t);
      carry = static_cast<MontLimb>(t >> 64);
    }
    r[i + limbs] = carry;
  }
}
