#include "platform/capi/crypt_api.h"
#include "signature/frame/secure_buffer.h"
#include "signature/rsa/rsaref_slots.h"

namespace {

DWORD ReadLe32(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Copies a little-endian number of `length` bytes into a big-endian field, right-aligned.
void PutReversed(uint8_t* field, int fieldLength, const uint8_t* number, int length) {
  for (int i = 0; i < length; ++i) field[fieldLength - 1 - i] = number[i];
}

// Takes the numbers of a PRIVATEKEYBLOB of `bits` bits into the records. The blob is
// checked first: its header, its bit length and its length.
bool TakeBlob(const SecureBytes& blob, int bits, RsaPublicKeyRecord* publicKey,
              RsaPrivateKeyRecord* privateKey) {
  const int k = bits / 8, h = bits / 16;
  const size_t expected = kRsaBlobNumbersOffset + 2 * static_cast<size_t>(k) + 5 * static_cast<size_t>(h);
  if (blob.size() != expected) return false;
  const uint8_t* at = blob.data();
  if (at[0] != PRIVATEKEYBLOB || ReadLe32(at + kBlobHeaderLength) != RSA2_MAGIC ||
      ReadLe32(at + kBlobHeaderLength + 4) != static_cast<DWORD>(bits))
    return false;

  privateKey->bits = publicKey->bits = static_cast<uint32_t>(bits);
  PutReversed(privateKey->publicExponent, RSA_MAX_LEN, at + kBlobHeaderLength + 8, 4);
  at += kRsaBlobNumbersOffset;
  PutReversed(privateKey->modulus, RSA_MAX_LEN, at, k);
  at += k;
  PutReversed(privateKey->prime1, RSA_MAX_PRIME_LEN, at, h);
  at += h;
  PutReversed(privateKey->prime2, RSA_MAX_PRIME_LEN, at, h);
  at += 4 * h;  // past exponent1, exponent2 and the coefficient, which are derived again
  PutReversed(privateKey->privateExponent, RSA_MAX_LEN, at, k);
  CopyBytes(publicKey->modulus, privateKey->modulus, RSA_MAX_LEN);
  CopyBytes(publicKey->publicExponent, privateKey->publicExponent, RSA_MAX_LEN);
  return true;
}

// Generates the pair in `provider`, exports it and fills the records from the blob.
bool GenerateInto(HCRYPTPROV provider, int bits, RsaPublicKeyRecord* publicKey,
                  RsaPrivateKeyRecord* privateKey) {
  HCRYPTKEY key = nullptr;
  if (!CryptGenKey(provider, CALG_RSA_SIGN, static_cast<DWORD>(bits) << 16 | CRYPT_EXPORTABLE, &key))
    return false;
  DWORD length = 0;
  SecureBytes blob;
  bool exported = CryptExportKey(key, nullptr, PRIVATEKEYBLOB, 0, nullptr, &length) != 0;
  if (exported) {
    blob.resize(length);
    exported = CryptExportKey(key, nullptr, PRIVATEKEYBLOB, 0, blob.data(), &length) != 0;
    blob.resize(exported ? length : 0);
  }
  CryptDestroyKey(key);
  return exported && TakeBlob(blob, bits, publicKey, privateKey) && RsarefDeriveCrtValues(privateKey) == 0;
}

}  // namespace

int RsarefGenerateKeysWithCapi(RsaPublicKeyRecord* publicKey, RsaPrivateKeyRecord* privateKey, int bits) {
  if (!publicKey || !privateKey) return -1;
  Wipe(*publicKey);
  Wipe(*privateKey);
  if (bits < RSA_MIN_BITS || bits > RSA_MAX_BITS) return -1;
  HCRYPTPROV provider = nullptr;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return -1;
  const bool generated = GenerateInto(provider, bits, publicKey, privateKey);
  CryptReleaseContext(provider, 0);
  if (generated) return 0;
  Wipe(*publicKey);
  Wipe(*privateKey);
  return -1;
}
