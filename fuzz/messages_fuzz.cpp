// Hybrid messages and inline-signed texts from outside, on arbitrary bytes: the first
// byte picks the road, the second the output room where there is one.
//   0  HybridDecrypt of the text as it stands
//   1  HybridDecrypt of the bytes after armouring them, so the fields are reached
//   2  VerifyInlineSignedTextWithKey of the text
//   3  VerifyInlineSignedText of the text, the lookup opening the fixed key
//   4  the same check of a fixed text whose signature block armours the bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "signature/frame/library.h"
#include "signature/frame/radix64.h"
#include "signature/keys/key_operations.h"
#include "signature/messages/messages.h"
#include "signature/rsa/rsaref_engine.h"

namespace {

constexpr uint32_t kSerial = 31415926;

struct FixedKeys {
  KeyHandle secret{};
  KeyHandle pub{};
  KeyMaterial material{};
  FixedKeys() {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(kEngines);
    const uint8_t seed[16] = {'f', 'u', 'z', 'z'};
    SeedRsarefPoolForTesting(seed, sizeof(seed));
    if (GenerateKeyPair(RsarefEngine, kSerial, "FUZZER", &secret, &pub, 512) != 0)
      __builtin_trap();
    CryptoEngine* e = EngineRecordForTesting(RsarefEngine);
    if (e->ExportPublicMaterial(e, &material, &pub) != 0) __builtin_trap();
  }
};

FixedKeys& Keys() {
  static FixedKeys keys;
  return keys;
}

int OpenFixedKey(uint32_t serial, KeyHandle* key, void*, int) {
  if (serial != kSerial) return ERR_KEY_NOT_FOUND;
  *key = KeyHandle{};
  key->engine = RsarefEngine;
  key->kind = KeyKindPublic;
  key->serial = serial;
  CryptoEngine* e = EngineRecordForTesting(RsarefEngine);
  return e->LoadPublicKey(e, &Keys().material, key);
}

std::string ArmourOf(const uint8_t* data, size_t size) {
  std::string armour(size * 2 + 64, '\0');
  int n = Radix64Encode(data, static_cast<int>(size), armour.data(), static_cast<int>(armour.size()));
  armour.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return armour;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FixedKeys& keys = Keys();
  if (size < 2 || size > 8192) return 0;
  const int mode = data[0] % 5;
  const int capacity = data[1];
  data += 2;
  size -= 2;
  // The text in a block of its own size, so that any read past its end is seen.
  const std::vector<char> text(data, data + size);
  const int length = static_cast<int>(size);
  std::vector<uint8_t> out(static_cast<size_t>(capacity));

  switch (mode) {
    case 0:
      (void)HybridDecrypt(text.data(), length, out.data(), capacity, &keys.secret);
      break;
    case 1: {
      const std::string armour = ArmourOf(data, size);
      (void)HybridDecrypt(armour.data(), static_cast<int>(armour.size()), out.data(), capacity,
                          &keys.secret);
      break;
    }
    case 2: {
      char* signedText = nullptr;
      int signedLength = 0;
      if (VerifyInlineSignedTextWithKey(text.data(), length, &signedText, &signedLength,
                                        &keys.pub) == 0)
        LibFree(signedText);
      break;
    }
    case 3: {
      uint32_t serial = 0;
      (void)VerifyInlineSignedText(text.data(), length, OpenFixedKey, nullptr, 0, &serial);
      break;
    }
    default: {
      const std::string inlineText =
          "Pay 10 to Ivanov\r\nBEGIN SIGNATURE\r\n" + ArmourOf(data, size) + "\r\nEND SIGNATURE\r\n";
      uint32_t serial = 0;
      (void)VerifyInlineSignedText(inlineText.data(), static_cast<int>(inlineText.size()),
                                   OpenFixedKey, nullptr, 0, &serial);
      break;
    }
  }
  return 0;
}
