#include <cstring>

#include "signature/rsa/declassify.h"
#include "signature/rsa/rsa_private.h"

namespace {

// Every digit of a field above `digits`, ORed together.
NumDigit HighDigits(const NumDigit* a, int digits) {
  NumDigit any = 0;
  for (int i = digits; i < MAX_DIGITS; ++i) any |= a[i];
  return any;
}

// m = c^e mod the context's prime, out of Montgomery form; c has 2 * limbs limbs and
// is below prime * R.
void HalfExp(MontLimb* m, const MontLimb* c, const MontLimb* e, const MontContext& ctx) {
  Limbs x, r3, base, power;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  // c / R by reduction, then times R^3 / R: c in Montgomery form.
  MontReduceWide(x, c, ctx);
  MontMul(r3, ctx.rr, ctx.rr, ctx, s);
  MontMul(base, x, r3, ctx, s);
  MontExpSecret(power, base, e, ctx.limbs, ctx);
  MontFromForm(m, power, ctx);
}

}  // namespace

bool CrtPrivateExp(NumDigit* m, const NumDigit* c, int nDigits, const RsaPrivateKeyRecord& key,
                   int pDigits) {
  const int L = (pDigits + 1) / 2;
  Num p, q, dP, dQ, qInv;
  NumDecode(p, MAX_DIGITS, key.prime1, RSA_MAX_PRIME_LEN);
  NumDecode(q, MAX_DIGITS, key.prime2, RSA_MAX_PRIME_LEN);
  NumDecode(dP, pDigits, key.exponent1, RSA_MAX_PRIME_LEN);
  NumDecode(dQ, pDigits, key.exponent2, RSA_MAX_PRIME_LEN);
  NumDecode(qInv, pDigits, key.coefficient, RSA_MAX_PRIME_LEN);

  // Whether the primes can serve is public; which bits make them so is not.
  NumDigit faults = HighDigits(p, pDigits) | HighDigits(q, pDigits) | (~p[0] & 1) | (~q[0] & 1);
  bool usable = (EqualMask(faults, 0) & 1) != 0;
  Declassify(&usable, sizeof(usable));
  if (!usable) return false;

  Limbs pL, qL, dPL, dQL, qInvL, mP, mQ, t, qInvForm;
  WipedLimbs<2 * MONT_MAX_LIMBS> cL, product;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  LimbsFromDigits(pL, L, p, pDigits);
  LimbsFromDigits(qL, L, q, pDigits);
  LimbsFromDigits(dPL, L, dP, pDigits);
  LimbsFromDigits(dQL, L, dQ, pDigits);
  LimbsFromDigits(qInvL, L, qInv, pDigits);
  LimbsFromDigits(cL, 2 * L, c, nDigits);

  MontContext mp, mq;
  MontInitSecret(&mp, pL, L);
  MontInitSecret(&mq, qL, L);
  HalfExp(mP, cL, dPL, mp);
  HalfExp(mQ, cL, dQL, mq);

  // t = (mP - mQ) mod p, with mQ < q < p; t = t * coefficient mod p; m = t * q + mQ.
  MontLimb borrow = SubLimbs(t, mP, mQ, L);
  AddMaskedLimbs(t, t, pL, MaskOf(borrow), L);
  MontToForm(qInvForm, qInvL, mp);
  MontMul(t, t, qInvForm, mp, s);
  MulLimbs(product, t, qL, L);
  MontLimb carry = AddMaskedLimbs(product, product, mQ, ~MontLimb{0}, L);
  for (int j = L; j < 2 * L; ++j) {
    MontWide sum = static_cast<MontWide>(product[j]) + carry;
    product[j] = static_cast<MontLimb>(sum);
    carry = static_cast<MontLimb>(sum >> 64);
  }
  DigitsFromLimbs(m, 2 * pDigits, product, 2 * L);
  return true;
}
