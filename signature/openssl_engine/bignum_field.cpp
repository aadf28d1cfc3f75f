#include "signature/openssl_engine/openssl_slots.h"

bool BignumToField(const BIGNUM* number, uint8_t* field, int fieldLength) {
  return number && BN_bn2binpad(number, field, fieldLength) == fieldLength;
}

BIGNUM* FieldToBignum(const uint8_t* field, int fieldLength) {
  BIGNUM* number = BN_secure_new();
  if (number && !BN_bin2bn(field, fieldLength, number)) {
    BN_clear_free(number);
    return nullptr;
  }
  return number;
}
