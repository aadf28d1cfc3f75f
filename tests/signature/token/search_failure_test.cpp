// A search of the token that fails at any of its calls (start, next object, end, or the
// reading of an object's attributes while listing) fails the operation, on all three
// token families: no list comes back short, no object is taken for missing, nothing is
// created beside what could not be found and nothing is destroyed. The shim fails each
// call in turn, once or from then on; the token is judged afterwards.
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

struct Family {
  const char* name;
  int engine;
  const char* module;
};

const Family kFamilies[] = {
    {"Et", EtTokenEngine, "etpkcs11.dll"},
    {"Rt", RtTokenEngine, "rtPKCS11.dll"},
    {"Isbc", IsbcTokenEngine, kIsbcModule},
};

const char* const kSearchCalls[] = {"C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal",
                                    "C_GetAttributeValue"};

void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

KeyHandle Key(int engine, int kind, uint32_t serial) {
  KeyHandle key{};
  key.engine = static_cast<int16_t>(engine);
  key.kind = static_cast<int16_t>(kind);
  key.serial = serial;
  std::memcpy(key.userId, "DEALER", 7);
  return key;
}

// The numbers of key 320, read before the sweep starts.
KeyMaterial g_material{};

struct Operation {
  const char* name;
  int (*run)(int engine);
};

const Operation kOperations[] = {
    {"list secret keys",
     [](int engine) {
       KeyHandle entries[10] = {};
       return Control(engine, CmdListSecretKeys, entries, 10);
     }},
    {"list public keys",
     [](int engine) {
       KeyHandle entries[10] = {};
       return Control(engine, CmdListPublicKeys, entries, 10);
     }},
    {"export a public key",
     [](int engine) {
       CryptoEngine* r = EngineRecordForTesting(engine);
       KeyMaterial material{};
       KeyHandle key = Key(engine, KeyKindPublic, 320);
       return r->ExportPublicMaterial(r, &material, &key);
     }},
    {"read a data object",
     [](int engine) {
       uint8_t out[64];
       return Control(engine, CmdReadDataObject, "note", out, 64);
     }},
    {"write a data object",
     [](int engine) {
       const uint8_t value[] = {'n', 'e', 'w'};
       return Control(engine, CmdWriteDataObject, "note", value, 3);
     }},
    {"store a public key",
     [](int engine) {
       CryptoEngine* r = EngineRecordForTesting(engine);
       return r->StorePublicKey(r, &g_material);
     }},
    {"create a key pair over an older one",
     [](int engine) {
       CryptoEngine* r = EngineRecordForTesting(engine);
       KeyHandle secret = Key(engine, KeyKindSecret, 310), pub = Key(engine, KeyKindPublic, 310);
       return r->CreateKeyPair(r, &secret, &pub, 1024);
     }},
    {"delete a key pair", [](int engine) { return Control(engine, CmdDeleteKey, 300u); }},
    {"delete a data object", [](int engine) { return Control(engine, CmdDeleteDataObject, "note"); }},
};

// What the token holds: by label, the number of objects of each class, and the value of
// the data object.
struct Census {
  std::map<std::string, std::map<CK_ULONG, int>> objects;
  std::string note;
  bool operator==(const Census&) const = default;
};

class SearchFailures
    : public TokenTest,
      public ::testing::WithParamInterface<std::tuple<Family, const char*, bool>> {
 protected:
  Census Read() {
    TokenInspector token(family().engine, kUserPin);
    Census census;
    AttributeTemplate all;
    for (CK_OBJECT_HANDLE object : token.Find(all)) {
      ++census.objects[token.Text(object, CKA_LABEL)][token.Ulong(object, CKA_CLASS)];
      if (token.Ulong(object, CKA_CLASS) == CKO_DATA) census.note = token.Text(object, CKA_VALUE);
    }
    return census;
  }
  const Family& family() const { return std::get<0>(GetParam()); }
};

TEST_P(SearchFailures, FailTheOperationAndLeaveTheTokenAsItWas) {
  const auto& [fam, failing, once] = GetParam();
  InitToken("search");
  ShimState& shim = Shim();
  PointModule(fam.module, TROVAX_SHIM_MODULE);
  CryptoLibInit();
  ASSERT_EQ(Control(fam.engine, CmdSetPin, kUserPin), 0);
  {
    TokenInspector token(fam.engine, kUserPin);
    for (uint32_t serial : {300u, 310u, 320u}) {
      const std::string label = "quilo" + std::to_string(serial);
      token.GenerateKeyPair(label, "DEALER", label);
    }
    token.CreateData("note", "old");
  }
  CryptoEngine* r = EngineRecordForTesting(fam.engine);
  KeyHandle key = Key(fam.engine, KeyKindPublic, 320);
  ASSERT_EQ(r->ExportPublicMaterial(r, &g_material, &key), 0);

  for (const Operation& operation : kOperations) {
    // The n-th call of the search fails; once the operation never reaches it, it ran
    // whole and the sweep of this operation ends.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(operation.name) + ", call " + std::to_string(n));
      ASSERT_LT(n, 100);
      const Census before = Read();
      const int calls = shim.Count(failing);
      const size_t generated = shim.generatedPublic.size(), created = shim.created.size();
      shim.Fail(failing, CKR_DEVICE_ERROR, n - 1, once ? 1 : -1);
      const int result = operation.run(fam.engine);
      shim.failures.clear();
      EXPECT_EQ(shim.openSessions, 0);
      EXPECT_EQ(shim.SuccessfulUserLogins(), shim.logouts);
      if (shim.Count(failing) - calls < n) {
        EXPECT_GE(result, 0) << "the operation fails without a failing call";
        break;
      }
      EXPECT_EQ(result, ERR_FILE_READ);
      EXPECT_EQ(Read(), before);
      EXPECT_EQ(shim.generatedPublic.size(), generated);
      EXPECT_EQ(shim.created.size(), created);
    }
  }
  // The operations that ran whole did their work.
  const Census after = Read();
  EXPECT_EQ(after.objects.count("quilo300"), 0u);
  EXPECT_EQ(after.objects.count("note"), 0u);
  EXPECT_EQ(after.objects.at("quilo310").at(CKO_PRIVATE_KEY), 1);
  EXPECT_EQ(after.objects.at("quilo310").at(CKO_PUBLIC_KEY), 1);
  EXPECT_EQ(after.objects.at("quilo320").at(CKO_PUBLIC_KEY), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, SearchFailures,
    ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kSearchCalls),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) +
             (std::get<2>(info.param) ? "_Once" : "_FromThenOn");
    });

}  // namespace
