// The key blobs engine 3 hands to CryptImportKey.
#include <cstring>
#include <fstream>
#include <string>

#include "signature/capi_engine/capi_key_blob.h"
#include "tests/signature/engines/engine_test_support.h"

namespace {

Bytes GoldenBlob() {
  std::ifstream in(TROVAX_TEST_DATA "/golden_privatekeyblob_512.hex");
  std::string line, hex;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') hex += line;
  return FromHex(hex);
}

Bytes Build(const KeyMaterial& material, bool secret, int expected = 0) {
  SecureBytes blob;
  EXPECT_EQ(BuildCapiKeyBlob(material, secret, blob), expected);
  return Bytes(blob.data(), blob.data() + blob.size());
}

TEST(CapiKeyBlob, PrivateKeyBlobOfTheFixedKeyMatchesTheGoldenLayout) {
  const Bytes golden = GoldenBlob();
  const KeyMaterial material = GoldenMaterial();
  const Bytes blob = Build(material, true);
  ASSERT_EQ(golden.size(), 20u + 4 * 64 + 32);
  EXPECT_EQ(blob, golden);

  // The layout, field by field: BLOBHEADER, RSAPUBKEY, then the numbers reversed.
  const Bytes header = {0x07, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00,   // PRIVATEKEYBLOB, v2, CALG_RSA_KEYX
                        'R',  'S',  'A',  '2',  0x00, 0x02, 0x00, 0x00,   // magic, 512 bits
                        0x01, 0x00, 0x01, 0x00};                          // e = 65537
  ASSERT_EQ(blob.size(), golden.size());
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20), header);
  auto reversed = [](const uint8_t* field, size_t fieldLength, size_t length) {
    Bytes out(field + fieldLength - length, field + fieldLength);
    return Bytes(out.rbegin(), out.rend());
  };
  struct Part {
    const char* name;
    size_t offset;
    Bytes expected;
  } parts[] = {
      {"modulus", 20, reversed(material.n, 256, 64)},
      {"prime1 (q, the larger)", 84, reversed(material.q, 128, 32)},
      {"prime2 (p)", 116, reversed(material.p, 128, 32)},
      {"coefficient (u)", 212, reversed(material.u, 256, 32)},
      {"private exponent", 244, reversed(material.d, 256, 64)},
  };
  for (const Part& part : parts)
    EXPECT_EQ(Bytes(blob.begin() + part.offset, blob.begin() + part.offset + part.expected.size()), part.expected)
        << part.name;
}

TEST(CapiKeyBlob, PublicKeyBlobHoldsTheModulusAndExponent) {
  const KeyMaterial material = PublicPart(GoldenMaterial());
  const Bytes blob = Build(material, false);
  ASSERT_EQ(blob.size(), 20u + 64);
  const Bytes header = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S',
                        'A',  '1',  0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20), header);
  EXPECT_EQ(Bytes(blob.rbegin(), blob.rbegin() + 64), Bytes(material.n + 192, material.n + 256));
}

TEST(CapiKeyBlob, MaterialWithoutAFaithfulBlobFormIsRefused) {
  struct Case {
    const char* name;
    bool secret;
    void (*change)(KeyMaterial&);
  } cases[] = {
      {"bits 0", true, [](KeyMaterial& m) { m.bits = 0; }},
      {"bits over 2048", false, [](KeyMaterial& m) { m.bits = 2056; }},
      {"modulus longer than bits", false, [](KeyMaterial& m) { m.bits = 504; }},
      {"public exponent over 32 bits", false, [](KeyMaterial& m) { m.e[251] = 1; }},
      {"n is not p * q", true, [](KeyMaterial& m) { m.n[255] ^= 2; }},
      {"secret exponent over 32 bits", true, [](KeyMaterial& m) { m.e[250] = 1; }},
  };
  for (const Case& c : cases) {
    KeyMaterial material = GoldenMaterial();
    c.change(material);
    Build(material, c.secret, ERR_BAD_KEY);
  }
}

// With an odd modulus length the blob has k/2 bytes for each prime, one too few for
// balanced primes: such a key is refused, not cut.
TEST(CapiKeyBlob, OddModulusLengthWhosePrimesDoNotFitIsRefused) {
  const KeyMaterial& material = GeneratedMaterial(1000);
  Build(material, true, ERR_BAD_KEY);
  EXPECT_EQ(Build(PublicPart(material), false).size(), 20u + 125);
}

}  // namespace
