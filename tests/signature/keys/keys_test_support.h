// Helpers shared by the key-document and key-operation tests: the golden documents of
// data/make_golden_key_documents.py and the library over engine 0 with a fixed clock.
// Hex, byte strings and the fixed clock are the codec tests' own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "signature/frame/clock.h"
#include "signature/frame/library.h"
#include "signature/keys/key_document.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/signature/codec/codec_test_support.h"

inline bool IsZero(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) return false;
  return true;
}
inline bool IsZeroHandle(const KeyHandle& key) { return IsZero(&key, sizeof(key)); }

// The values written by data/make_golden_key_documents.py.
class GoldenDocuments {
 public:
  GoldenDocuments() {
    std::ifstream in(std::string(TROVAX_SOURCE_DIR) + "/tests/signature/keys/data/golden_key_documents.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  const std::string& hex(const std::string& name) const { return values_.at(name); }
  Bytes bytes(const std::string& name) const { return FromHex(hex(name)); }
  std::string text(const std::string& name) const {
    Bytes b = bytes(name);
    return std::string(b.begin(), b.end());
  }
  uint32_t number(const std::string& name) const {
    return static_cast<uint32_t>(std::stoul(hex(name)));
  }

  // The golden key; tag 5 carries the secret numbers.
  KeyMaterial Material(int tag) const {
    KeyMaterial m{};
    m.version = 3;
    m.tag = static_cast<int16_t>(tag);
    m.serial = number("serial");
    std::string id = text("user_id");
    std::memcpy(m.userId, id.data(), id.size());
    m.created = tag == 6 ? number("created") : number("now");
    m.marker = tag == 6 ? number("marker") : 0;
    m.algorithm = 1;
    GoldenFile::Place(bytes("n"), m.n, sizeof(m.n));
    GoldenFile::Place(bytes("e"), m.e, sizeof(m.e));
    m.bits = static_cast<int16_t>(bytes("n").size() * 8);
    if (tag == 5) {
      GoldenFile::Place(bytes("d"), m.d, sizeof(m.d));
      GoldenFile::Place(bytes("p"), m.p, sizeof(m.p));
      GoldenFile::Place(bytes("q"), m.q, sizeof(m.q));
      GoldenFile::Place(bytes("u"), m.u, sizeof(m.u));
    }
    return m;
  }

 private:
  std::map<std::string, std::string> values_;
};

// The library over engine 0 alone, its clock at the golden documents' "now".
class KeyLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(kEngines);
  }
  void TearDown() override { CryptoLibDone(); }

  CryptoEngine* Engine0() { return EngineRecordForTesting(RsarefEngine); }

  // Golden keys loaded into engine 0 the way the open functions load them.
  void LoadGolden(KeyHandle* secret, KeyHandle* pub) {
    if (secret) {
      KeyMaterial m = golden.Material(5);
      *secret = KeyHandle{};
      secret->engine = RsarefEngine;
      secret->kind = KeyKindSecret;
      secret->serial = m.serial;
      std::memcpy(secret->userId, m.userId, sizeof(m.userId));
      ASSERT_EQ(0, Engine0()->LoadSecretKey(Engine0(), &m, secret));
    }
    if (pub) {
      KeyMaterial m = golden.Material(6);
      *pub = KeyHandle{};
      pub->engine = RsarefEngine;
      pub->kind = KeyKindPublic;
      pub->serial = m.serial;
      pub->created = m.created;
      std::memcpy(pub->userId, m.userId, sizeof(m.userId));
      ASSERT_EQ(0, Engine0()->LoadPublicKey(Engine0(), &m, pub));
    }
  }

  void Close(KeyHandle& key) {
    if (key.kind) (void)CloseKey(&key);
  }

  GoldenDocuments golden;
  FixedClock clock{GoldenDocuments().number("now")};
};
