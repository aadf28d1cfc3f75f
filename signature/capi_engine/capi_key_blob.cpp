#include "signature/capi_engine/capi_key_blob.h"

#include <cstring>

#include "platform/capi/crypt_api.h"
#include "signature/rsa/rsa_core.h"
#include "signature/rsa/rsaref_engine.h"

namespace {

// A big-endian number right-aligned in a field of `fieldLength` bytes fits `length`
// bytes when everything before its last `length` bytes is zero.
bool Fits(const uint8_t* field, int fieldLength, int length) {
  if (length >= fieldLength) return true;
  for (int i = 0; i < fieldLength - length; ++i)
    if (field[i] != 0) return false;
  return true;
}

class BlobWriter {
 public:
  explicit BlobWriter(uint8_t* at) : at_(at) {}
  void Byte(uint8_t value) { *at_++ = value; }
  void Le16(uint16_t value) {
    Byte(static_cast<uint8_t>(value));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  void Le32(uint32_t value) {
    Le16(static_cast<uint16_t>(value));
    Le16(static_cast<uint16_t>(value >> 16));
  }
  // The last `length` bytes of a big-endian field, reversed.
  void Number(const uint8_t* field, int fieldLength, int length) {
    for (int i = 0; i < length; ++i) Byte(field[fieldLength - 1 - i]);
  }

 private:
  uint8_t* at_;
};

uint32_t Exponent32(const uint8_t* e, int fieldLength) {
  const uint8_t* last = e + fieldLength - 4;
  return static_cast<uint32_t>(last[0]) << 24 | static_cast<uint32_t>(last[1]) << 16 |
         static_cast<uint32_t>(last[2]) << 8 | last[3];
}

void WriteHeaders(BlobWriter& out, bool secret, int k, uint32_t exponent) {
  out.Byte(secret ? PRIVATEKEYBLOB : PUBLICKEYBLOB);
  out.Byte(CUR_BLOB_VERSION);
  out.Le16(0);
  out.Le32(CALG_RSA_KEYX);
  out.Le32(secret ? RSA2_MAGIC : RSA1_MAGIC);
  out.Le32(static_cast<uint32_t>(8 * k));
  out.Le32(exponent);
}

// Engine 0's record of the material, freed and wiped when it goes.
class SoftwareKey {
 public:
  SoftwareKey() {
    handle_.engine = RsarefEngine;
    handle_.kind = KeyKindSecret;
  }
  ~SoftwareKey() { (void)RsarefFreeSecretKey(nullptr, &handle_); }
  SoftwareKey(const SoftwareKey&) = delete;
  SoftwareKey& operator=(const SoftwareKey&) = delete;
  [[nodiscard]] bool Load(const KeyMaterial& material) {
    return RsarefLoadSecretKey(nullptr, &material, &handle_) == 0 && handle_.engineData;
  }
  const RsaPrivateKeyRecord& record() const {
    return *static_cast<const RsaPrivateKeyRecord*>(handle_.engineData);
  }

 private:
  KeyHandle handle_{};
};

}  // namespace

int CapiModulusLength(const KeyMaterial& material) {
  if (material.bits <= 0 || material.bits > kMaxModulusBits) return 0;
  return (material.bits + 7) / 8;
}

int BuildCapiKeyBlob(const KeyMaterial& material, bool secret, SecureBytes& blob) {
  const int k = CapiModulusLength(material);
  if (k == 0) return ERR_BAD_KEY;
  const int h = k / 2;
  if (!secret) {
    if (!Fits(material.n, sizeof(material.n), k) || !Fits(material.e, sizeof(material.e), 4))
      return ERR_BAD_KEY;
    SecureBytes out(kRsaBlobNumbersOffset + static_cast<size_t>(k));
    BlobWriter writer(out.data());
    WriteHeaders(writer, false, k, Exponent32(material.e, sizeof(material.e)));
    writer.Number(material.n, sizeof(material.n), k);
    blob = std::move(out);
    return 0;
  }

  SoftwareKey software;
  if (!software.Load(material)) return ERR_BAD_KEY;
  const RsaPrivateKeyRecord& r = software.record();
  // With an odd modulus length a prime may need more than the blob's k/2 bytes; such a
  // key has no blob form and is refused rather than cut.
  for (const uint8_t* field : {r.prime1, r.prime2, r.exponent1, r.exponent2, r.coefficient})
    if (!Fits(field, RSA_MAX_PRIME_LEN, h)) return ERR_BAD_KEY;
  if (!Fits(r.modulus, RSA_MAX_LEN, k) || !Fits(r.privateExponent, RSA_MAX_LEN, k) ||
      !Fits(r.publicExponent, RSA_MAX_LEN, 4))
    return ERR_BAD_KEY;

  SecureBytes out(kRsaBlobNumbersOffset + 2 * static_cast<size_t>(k) + 5 * static_cast<size_t>(h));
  BlobWriter writer(out.data());
  WriteHeaders(writer, true, k, Exponent32(r.publicExponent, RSA_MAX_LEN));
  // The record keeps the larger prime first with coefficient = prime2^-1 mod prime1
  // and exponent1 = d mod (prime1 - 1): the blob's order.
  writer.Number(r.modulus, RSA_MAX_LEN, k);
  writer.Number(r.prime1, RSA_MAX_PRIME_LEN, h);
  writer.Number(r.prime2, RSA_MAX_PRIME_LEN, h);
  writer.Number(r.exponent1, RSA_MAX_PRIME_LEN, h);
  writer.Number(r.exponent2, RSA_MAX_PRIME_LEN, h);
  writer.Number(r.coefficient, RSA_MAX_PRIME_LEN, h);
  writer.Number(r.privateExponent, RSA_MAX_LEN, k);
  blob = std::move(out);
  return 0;
}
