#include "signature/codec/key_packet.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>

#include "signature/codec/codec_utils.h"
#include "signature/codec/number_codec.h"
#include "signature/codec/packet_io.h"
#include "signature/frame/clock.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/secure_buffer.h"

namespace {

constexpr uint8_t kKeyVersion = 3;
constexpr uint8_t kAlgorithmRsa = 1;

// A KeyMaterial that is wiped however its scope ends.
struct WipedMaterial {
  KeyMaterial m{};
  ~WipedMaterial() { Wipe(m); }
};

struct WipedBlock {
  uint8_t bytes[kIdeaBlockSize]{};
  ~WipedBlock() { Wipe(bytes); }
};

// Whether the secret primes multiply to the modulus. The packet's check of a phrase is a
// 16-bit sum of the deciphered bytes, which lets about one wrong phrase in a few thousand
// through; what that phrase deciphers is no key.
bool PrimesMakeModulus(const KeyMaterial& m) {
  using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
  Number n(BN_bin2bn(m.n, sizeof(m.n), nullptr), BN_clear_free);
  Number p(BN_secure_new(), BN_clear_free), q(BN_secure_new(), BN_clear_free), product(BN_secure_new(), BN_clear_free);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_secure_new(), BN_CTX_free);
  if (!n || !p || !q || !product || !context) ThrowLibError(ERR_NO_MEMORY);
  if (!BN_bin2bn(m.p, sizeof(m.p), p.get()) || !BN_bin2bn(m.q, sizeof(m.q), q.get()) ||
      !BN_mul(product.get(), p.get(), q.get(), context.get())) {
    ThrowLibError(ERR_NO_MEMORY);
  }
  return BN_cmp(product.get(), n.get()) == 0;
}

void StoreLittleEndian(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int ReadKeyPacket(PacketBody& body, KeyMaterial* out, IdeaCfb* cipher) {
  if (!out) ThrowLibError(ERR_BAD_ARGUMENT);
  int start = body.Position();
  WipedMaterial local;
  KeyMaterial& m = local.m;
  m.tag = static_cast<int16_t>(body.tag);
  m.version = ReadPacketByte(body);
  m.serial = ReadPacketBE32(body);
  m.created = ReadPacketBE32(body);
  m.marker = ReadPacketBE16(body);
  m.algorithm = ReadPacketByte(body);
  if (m.algorithm != kAlgorithmRsa) ThrowLibError(ERR_BAD_ALGORITHM);
  ReadSecretNumber(body, m.n, sizeof(m.n), nullptr, nullptr);
  ReadSecretNumber(body, m.e, sizeof(m.e), nullptr, nullptr);
  m.bits = static_cast<int16_t>(MpiBitLength(m.n, sizeof(m.n)));

  if (body.tag == TagSecretKey) {
    uint8_t protection = ReadPacketByte(body);
    if (protection == SecretIdeaCfb) {
      if (!cipher) ThrowLibError(ERR_WRONG_PHRASE);
      // The IV block only advances the stream; its value is not used.
      WipedBlock iv;
      body.Read(iv.bytes, kIdeaBlockSize);
      IdeaCfbResync(cipher);
      IdeaCfbDecrypt(cipher, iv.bytes, iv.bytes, kIdeaBlockSize);
    } else if (protection != SecretInClear) {
      ThrowLibError(ERR_BAD_ALGORITHM);
    }
    // A clear secret part read with a phrase is deciphered all the same, so the
    // checksum below refuses it as a wrong phrase.
    uint16_t sum = 0;
    ReadSecretNumber(body, m.d, sizeof(m.d), &sum, cipher);
    ReadSecretNumber(body, m.p, sizeof(m.p), &sum, cipher);
    ReadSecretNumber(body, m.q, sizeof(m.q), &sum, cipher);
    ReadSecretNumber(body, m.u, sizeof(m.u), &sum, cipher);
    if (ReadPacketBE16(body) != sum) ThrowLibError(ERR_WRONG_PHRASE);
    if (cipher && !PrimesMakeModulus(m)) ThrowLibError(ERR_WRONG_PHRASE);
  }

  std::memcpy(m.userId, out->userId, sizeof(m.userId));
  std::memcpy(out, &m, sizeof(m));
  return body.Position() - start;
}

int WriteKeyPacket(PacketBody& body, const KeyMaterial& material, IdeaCfb* cipher,
                   const uint8_t* iv, int ivLength) {
  if (material.tag != TagSecretKey && material.tag != TagPublicKey) ThrowLibError(ERR_BAD_ARGUMENT);
  int start = body.Position();
  WritePacketByte(body, kKeyVersion);
  WritePacketBE32(body, material.serial);
  WritePacketBE32(body, material.created);
  WritePacketBE16(body, static_cast<uint16_t>(material.marker));
  WritePacketByte(body, kAlgorithmRsa);
  WriteNumber(body, material.n, sizeof(material.n), nullptr, nullptr);
  WriteNumber(body, material.e, sizeof(material.e), nullptr, nullptr);

  if (material.tag == TagSecretKey) {
    WritePacketByte(body, cipher ? SecretIdeaCfb : SecretInClear);
    if (cipher) {
      WipedBlock block;
      if (iv && ivLength >= kIdeaBlockSize) {
        std::memcpy(block.bytes, iv, kIdeaBlockSize);
      } else {
        StoreLittleEndian(material.serial, block.bytes);
        StoreLittleEndian(LibNow(), block.bytes + 4);
      }
      IdeaCfbResync(cipher);
      IdeaCfbEncrypt(cipher, block.bytes, block.bytes, kIdeaBlockSize);
      body.Write(block.bytes, kIdeaBlockSize);
    }
    uint16_t sum = 0;
    WriteNumber(body, material.d, sizeof(material.d), &sum, cipher);
    WriteNumber(body, material.p, sizeof(material.p), &sum, cipher);
    WriteNumber(body, material.q, sizeof(material.q), &sum, cipher);
    WriteNumber(body, material.u, sizeof(material.u), &sum, cipher);
    WritePacketBE16(body, sum);
  }
  return body.Position() - start;
}
