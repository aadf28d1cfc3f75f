// Engines 0, 1 and 3 on the same material: the same MD5 signatures byte for byte, each
// verifying the others', and encryption on one decrypting on the others.
#include <openssl/bn.h>

#include <cstring>
#include <utility>
#include <string>

#include "tests/signature/engines/engine_test_support.h"

namespace {

constexpr int kEngines[] = {RsarefEngine, OpensslEngine, CapiEngine};

// p^-1 mod q of two 128-byte big-endian fields.
Bytes InverseOf(const uint8_t* p, const uint8_t* q) {
  BIGNUM* bp = BN_bin2bn(p, 128, nullptr);
  BIGNUM* bq = BN_bin2bn(q, 128, nullptr);
  BIGNUM* u = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  EXPECT_NE(BN_mod_inverse(u, bp, bq, ctx), nullptr);
  Bytes out(static_cast<size_t>(BN_num_bytes(u)));
  BN_bn2bin(u, out.data());
  BN_free(bp), BN_free(bq), BN_free(u), BN_CTX_free(ctx);
  return out;
}

struct Pair {
  KeyHandle* secret;
  KeyHandle* pub;
};

class CrossEngineTest : public EnginesTest {
 protected:
  void LoadAll(const KeyMaterial& secret) {
    for (int engine : kEngines)
      pairs_[engine] = {LoadOk(engine, KeyKindSecret, secret), LoadOk(engine, KeyKindPublic, PublicPart(secret))};
  }
  Pair pairs_[kEngineCount] = {};
};

TEST_F(CrossEngineTest, SameMaterialSignsIdenticallyAndEachVerifiesTheOthers) {
  struct Case {
    const char* name;
    int bits;
    int outSize;
  } cases[] = {{"1024 bits into 256 bytes", 1024, 256},
               {"1024 bits into 128 bytes", 1024, 128},
               {"2048 bits into 256 bytes", 2048, 256},
               {"512-bit fixed key", 512, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyMaterial secret = c.bits == 512 ? GoldenMaterial() : GeneratedMaterial(c.bits);
    LoadAll(secret);
    const int k = (c.bits + 7) / 8;
    for (const char* message : {"", "payment order 1", "Public.iks"}) {
      const Bytes info = Md5DigestInfo(message);
      const Bytes reference = Sign(pairs_[RsarefEngine].secret, info, c.outSize);
      EXPECT_EQ(Bytes(reference.begin(), reference.begin() + (c.outSize - k)),
                Bytes(static_cast<size_t>(c.outSize - k), 0));
      for (int signer : kEngines) {
        EXPECT_EQ(Sign(pairs_[signer].secret, info, c.outSize), reference) << "signer " << signer;
        for (int verifier : kEngines) {
          EXPECT_EQ(Verify(pairs_[verifier].pub, reference, info), 0) << "verifier " << verifier;
          Bytes forged = reference;
          forged.back() ^= 1;
          EXPECT_EQ(Verify(pairs_[verifier].pub, forged, info), ERR_BAD_SIGNATURE) << "verifier " << verifier;
          EXPECT_EQ(Verify(pairs_[verifier].pub, reference, Md5DigestInfo("other")), ERR_BAD_SIGNATURE)
              << "verifier " << verifier;
        }
      }
    }
    for (Pair& pair : pairs_)
      for (KeyHandle* h : {pair.secret, pair.pub})
        if (h && h->kind) {
          EXPECT_EQ(Close(h), 0);
        }
  }
}

TEST_F(CrossEngineTest, EncryptionOnOneEngineDecryptsOnEveryEngine) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  LoadAll(secret);
  const Bytes plain = {'s', 'e', 's', 's', 'i', 'o', 'n', ' ', 'k', 'e', 'y', 0, 1, 2, 3};
  for (int encrypter : kEngines) {
    const Bytes cipher = Encrypt(pairs_[encrypter].pub, plain);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 128), Bytes(128, 0)) << "encrypter " << encrypter;
    for (int decrypter : kEngines) {
      CryptoEngine* record = Engine(decrypter);
      // Right-aligned in 256 bytes, and as the bare 128 bytes.
      for (int offset : {0, 128}) {
        Bytes out(200, 0xEE);
        EXPECT_EQ(record->PrivateDecrypt(record, cipher.data() + offset, 256 - offset, out.data(),
                                         static_cast<int>(out.size()), pairs_[decrypter].secret),
                  static_cast<int>(plain.size()))
            << encrypter << " -> " << decrypter;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + plain.size()), plain) << encrypter << " -> " << decrypter;
      }
    }
  }
}

// About one signature in 256 starts with a zero byte; its bare form is shorter than the
// modulus, and every engine must still accept it.
TEST_F(CrossEngineTest, SignatureWithALeadingZeroByteVerifiesOnEveryEngine) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  LoadAll(secret);
  Bytes info, signature;
  for (int i = 0; i < 5000 && signature.empty(); ++i) {
    info = Md5DigestInfo("message " + std::to_string(i));
    Bytes candidate = Sign(pairs_[RsarefEngine].secret, info, 128);
    if (candidate[0] == 0) signature = candidate;
  }
  ASSERT_FALSE(signature.empty()) << "no signature with a leading zero byte found";
  const Bytes bare(signature.begin() + 1, signature.end());
  Bytes wideBuffer(256, 0);
  std::memcpy(wideBuffer.data() + 128, signature.data(), 128);
  const Bytes& wide = wideBuffer;
  const Bytes& exact = signature;
  for (int signer : kEngines) EXPECT_EQ(Sign(pairs_[signer].secret, info, 128), signature) << signer;
  for (int verifier : kEngines)
    for (const Bytes* form : {&exact, &bare, &wide})
      EXPECT_EQ(Verify(pairs_[verifier].pub, *form, info), 0) << "verifier " << verifier << " length " << form->size();
}

TEST_F(CrossEngineTest, CiphertextWithALeadingZeroByteDecryptsOnEveryEngine) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  LoadAll(secret);
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes cipher;
  for (int i = 0; i < 5000 && cipher.empty(); ++i) {
    Bytes candidate = Encrypt(pairs_[kEngines[i % 3]].pub, plain, 128);
    if (candidate[0] == 0) cipher = Bytes(candidate.begin() + 1, candidate.end());
  }
  ASSERT_FALSE(cipher.empty()) << "no ciphertext with a leading zero byte found";
  for (int decrypter : kEngines) {
    CryptoEngine* record = Engine(decrypter);
    Bytes out(128, 0);
    EXPECT_EQ(record->PrivateDecrypt(record, cipher.data(), static_cast<int>(cipher.size()), out.data(), 128,
                                     pairs_[decrypter].secret),
              static_cast<int>(plain.size()))
        << decrypter;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + plain.size()), plain) << decrypter;
  }
}

TEST_F(CrossEngineTest, DecryptionWritesNoMoreThanTheOutputHolds) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  LoadAll(secret);
  const Bytes plain(40, 0x5A);
  const Bytes cipher = Encrypt(pairs_[RsarefEngine].pub, plain);
  for (int engine : kEngines) {
    CryptoEngine* record = Engine(engine);
    Bytes out(64, 0xEE);
    EXPECT_EQ(record->PrivateDecrypt(record, cipher.data(), 256, out.data(), 39, pairs_[engine].secret),
              ERR_BAD_LENGTH)
        << engine;
    EXPECT_EQ(Bytes(out.begin() + 39, out.end()), Bytes(25, 0xEE)) << engine;
    EXPECT_EQ(record->PrivateDecrypt(record, cipher.data(), 256, out.data(), 40, pairs_[engine].secret), 40)
        << engine;
  }
}

// The document layer hands over p < q; a material with the primes the other way round
// (and u to match) still gives every engine the same key.
TEST_F(CrossEngineTest, PrimeOrderOfTheMaterialDoesNotChangeTheKey) {
  KeyMaterial swapped = GeneratedMaterial(1024);
  std::swap(swapped.p, swapped.q);
  SetField(swapped.u, sizeof(swapped.u), InverseOf(swapped.p, swapped.q));
  const KeyMaterial& normal = GeneratedMaterial(1024);
  LoadAll(normal);
  const Bytes info = Md5DigestInfo("order");
  const Bytes reference = Sign(pairs_[RsarefEngine].secret, info);
  for (int engine : kEngines) {
    KeyHandle* h = LoadOk(engine, KeyKindSecret, swapped);
    EXPECT_EQ(Sign(h, info), reference) << engine;
  }
}

TEST_F(CrossEngineTest, MaterialOverTwoThousandFortyEightBitsIsRefused) {
  struct Case {
    int engine;
    int expected;
  } cases[] = {{RsarefEngine, ERR_BAD_LENGTH}, {OpensslEngine, ERR_BAD_LENGTH}, {CapiEngine, ERR_BAD_KEY}};
  for (int bits : {2049, 4096, 0, -8}) {
    KeyMaterial secret = GeneratedMaterial(1024);
    secret.bits = static_cast<int16_t>(bits);
    for (const Case& c : cases) {
      KeyHandle* h = nullptr;
      EXPECT_EQ(Load(c.engine, KeyKindSecret, secret, &h), c.expected) << c.engine << " bits " << bits;
      EXPECT_EQ(Load(c.engine, KeyKindPublic, PublicPart(secret), &h), c.expected) << c.engine << " bits " << bits;
    }
  }
}

}  // namespace
