#include <openssl/crypto.h>

#include "signature/rsa/rsa_core.h"

namespace {

// A k-byte block that is wiped however the function ends.
struct Block {
  uint8_t bytes[RSA_MAX_LEN];
  ~Block() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// k of a record, or 0 when its `bits` cannot be served.
int ModulusBytes(uint32_t bits) {
  return bits == 0 || bits > static_cast<uint32_t>(RSA_MAX_BITS) ? 0 : RsaModulusBytes(bits);
}

// Finds the end of the padding of a block checked to start 0x00, type. Type 1: a run
// of 0xFF bytes, which must end in 0x00. Type 2: the first 0x00 below index k - 1.
// Returns the index of the data or -1.
int PaddingEnd(const uint8_t* block, int k, bool ffOnly) {
  int i = 2;
  if (ffOnly) {
    while (i < k - 1 && block[i] == 0xFF) ++i;
    if (block[i] != 0x00) return -1;
  } else {
    while (i < k - 1 && block[i] != 0x00) ++i;
    if (i >= k - 1) return -1;
  }
  return i + 1;
}

int Unpad(uint8_t* out, int* outLen, const uint8_t* block, int blockLen, int k, uint8_t type) {
  if (blockLen != k) return RSA_BAD_LENGTH;
  if (block[0] != 0x00 || block[1] != type) return RSA_BAD_DATA;
  int start = PaddingEnd(block, k, type == 0x01);
  if (start < 0) return RSA_BAD_DATA;
  int length = k - start;
  if (length + 11 > k) return RSA_BAD_DATA;
  CopyBytes(out, block + start, length);
  *outLen = length;
  return RSA_OK;
}

}  // namespace

int RsaPadSign(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
               const RsaPrivateKeyRecord* key) {
  int k = ModulusBytes(key->bits);
  if (k == 0 || inLen < 0 || inLen + 11 > k) return RSA_BAD_LENGTH;
  Block block;
  block.bytes[0] = 0x00;
  block.bytes[1] = 0x01;
  int separator = k - inLen - 1;
  for (int i = 2; i < separator; ++i) block.bytes[i] = 0xFF;
  block.bytes[separator] = 0x00;
  CopyBytes(block.bytes + separator + 1, in, inLen);
  return RsaPrivateOp(out, outLen, block.bytes, k, key);
}

int RsaVerifyUnpad(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                   const RsaPublicKeyRecord* key) {
  int k = ModulusBytes(key->bits);
  if (k == 0 || inLen < 0 || inLen > k) return RSA_BAD_LENGTH;
  Block block;
  int blockLen = 0;
  if (int rc = RsaPublicOp(block.bytes, &blockLen, in, inLen, key)) return rc;
  return Unpad(out, outLen, block.bytes, blockLen, k, 0x01);
}

int RsaPadEncrypt(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                  const RsaPublicKeyRecord* key, RandomPool* pool) {
  int k = ModulusBytes(key->bits);
  if (k == 0 || inLen < 0 || inLen + 11 > k) return RSA_BAD_LENGTH;
  Block block;
  block.bytes[0] = 0x00;
  block.bytes[1] = 0x02;
  int separator = k - inLen - 1;
  struct WipedByte {
    uint8_t value = 0;
    ~WipedByte() { OPENSSL_cleanse(&value, 1); }
  } drawn;
  for (int i = 2; i < separator; ++i) {
    // Zero bytes are drawn again; a pool that refuses ends the padding with its status
    // rather than leaving the loop to spin.
    do {
      if (int rc = RandomPoolRead(&drawn.value, 1, pool)) return rc;
    } while (drawn.value == 0);
    block.bytes[i] = drawn.value;
  }
  block.bytes[separator] = 0x00;
  CopyBytes(block.bytes + separator + 1, in, inLen);
  return RsaPublicOp(out, outLen, block.bytes, k, key);
}

int RsaDecryptUnpad(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                    const RsaPrivateKeyRecord* key) {
  int k = ModulusBytes(key->bits);
  if (k == 0 || inLen < 0 || inLen > k) return RSA_BAD_LENGTH;
  Block block;
  int blockLen = 0;
  if (int rc = RsaPrivateOp(block.bytes, &blockLen, in, inLen, key)) return rc;
  return Unpad(out, outLen, block.bytes, blockLen, k, 0x02);
}
