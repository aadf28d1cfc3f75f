// The token road while the token's searches fail: the shim fails each search call of a
// whole run in turn (the start, the next object, the end, and the reading of attributes),
// once or from then on, and the token is judged after every run. Whatever the call, the
// run either stops with the token as it was, or the new pair stands under its own label
// with its records, and the older pairs of the card's owner are gone, or still there
// exactly as the message says; a run that stops once the new pair is made says so. No
// label ever names two keys of a kind, and the success box never stands over a
// half-removed pair that the user was not told of, nor over a network key missing from
// the token.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "app/helpers/run_helpers.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "signature/keys/key_operations.h"
#include "tests/app/runs/token_road/token_road_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGenerated = "Keys have been successfully generated.";
constexpr const char* kOldKeysQuestion = "On the device already contains a key generated on the card key.";
constexpr const char* kUnreadKeys = "The keys on the token could not be read, so nothing on it has been changed.";
constexpr const char* kNoPair = "No new key pair has been made:";
constexpr const char* kNotDeleted = "could not be deleted from it";
constexpr const char* kOlderKept = "The older keys of \"DEALER7\" have been kept on the token.";
constexpr const char* kPairLeft = "The new key pair 4711 is on the token, but not all of the files and records";

struct Halves {
  int secretKeys = 0;
  int publicKeys = 0;
  bool operator==(const Halves&) const = default;
};
constexpr Halves kPair{1, 1};
constexpr Halves kNone{0, 0};

std::string RegistryValue() {
  CRegKey key;
  std::string value;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success) return "<none>";
  if (key.QueryStringValue("Key: DEALER7", value) != RegStatus::Success) return "<none>";
  return value;
}

class SearchSweep : public TokenRoadTest, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
 protected:
  void SetUp() override {
    TokenRoadTest::SetUp();
    if (IsSkipped()) return;
    config->importKey = 1;  // the network's keys go onto the token as well
    for (int slot = 0; slot < 4; ++slot) {
      if (int id = BuiltInKeyId(false, 0, slot); id != 0) networkKeys_.push_back(id);
    }
  }

  // The token as each run finds it: two pairs of the card's owner, one of another user,
  // and the network's public keys from an earlier run.
  void Reset() {
    shim->failures.clear();
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(1001, "DEALER7");
    PutKeyPair(1002, "dealer7");
    PutKeyPair(2001, "OTHER");
    networkLabels_.clear();
    ASSERT_EQ(CryptoEngineControl(EtTokenEngine, CmdSetPin, kTokenPin), 0);
    for (int id : networkKeys_) {
      char text[2048] = {};
      ASSERT_GT(LoadStringA(static_cast<unsigned>(id), text, sizeof text), 0);
      KeyHandle key{};
      ASSERT_EQ(OpenPublicKey(0, text, -1, 0, &key, nullptr), 0);
      networkLabels_.push_back("quilo" + std::to_string(key.serial));
      (void)CloseKey(&key);
      ASSERT_EQ(StorePublicKeyOnEngine(EtTokenEngine, text, -1, 0, nullptr), 0);
    }
    fs::remove(keys + "/Public.iks");
    CRegKey registry;
    if (registry.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") == RegStatus::Success) {
      (void)registry.DeleteValue("Key: DEALER7");
    }
  }

  std::map<std::string, Halves> Census() {
    TokenInspector token(EtTokenEngine, kTokenPin);
    std::map<std::string, Halves> census;
    AttributeTemplate all;
    for (CK_OBJECT_HANDLE object : token.Find(all)) {
      Halves& halves = census[token.Text(object, CKA_LABEL)];
      const CK_ULONG kind = token.Ulong(object, CKA_CLASS);
      if (kind == CKO_PRIVATE_KEY) ++halves.secretKeys;
      if (kind == CKO_PUBLIC_KEY) ++halves.publicKeys;
    }
    return census;
  }

  // The lines the message must hold for the older pairs still on the token.
  static std::string Left(std::map<std::string, Halves>& census) {
    std::string lines;
    for (unsigned serial : {1001u, 1002u}) {
      const Halves halves = census["quilo" + std::to_string(serial)];
      if (halves == kNone) continue;
      const int id = halves == kPair ? 453 : halves.secretKeys ? 454 : 455;
      lines += (lines.empty() ? "" : "\n") + FormatText(LoadResString(id).c_str(), serial);
    }
    return lines;
  }

  void Judge(const std::vector<std::string>& boxes) {
    std::map<std::string, Halves> census = Census();
    for (const auto& [label, halves] : census) {
      EXPECT_LE(halves.secretKeys, 1) << label;
      EXPECT_LE(halves.publicKeys, 1) << label;
    }
    EXPECT_EQ(census["quilo2001"], kPair);
    // A failed import may leave a network key off the token (the store replaces it by
    // label, as the engines always have); never twice on it.
    for (const std::string& label : networkLabels_) EXPECT_EQ(census[label].secretKeys, 0) << label;
    const Halves newPair = census["quilo4711"];
    EXPECT_TRUE(newPair == kPair || newPair == kNone);

    ASSERT_FALSE(boxes.empty());
    const bool success = boxes.back().find(kGenerated) == 0;
    std::string warning;
    for (const std::string& box : boxes) {
      if (box.find(kNotDeleted) != std::string::npos) warning = box;
    }
    if (success) {
      EXPECT_EQ(newPair, kPair);
      for (const std::string& label : networkLabels_) EXPECT_EQ(census[label], (Halves{0, 1})) << label;
      KeyHandle key{};
      EXPECT_EQ(OpenPublicKeyFromFile(0, (keys + "/Public.iks").c_str(), 0, &key, nullptr), 0);
      EXPECT_EQ(key.serial, 4711u);
      (void)CloseKey(&key);
      EXPECT_EQ(RegistryValue(), "4711");
      // Whatever is left of the older pairs was named, exactly.
      const std::string left = Left(census);
      if (left.empty()) {
        EXPECT_EQ(warning, "");
      } else {
        EXPECT_EQ(warning.substr(warning.find('\n') + 1), left) << warning;
      }
      return;
    }
    // A run that stopped has not touched the older pairs.
    EXPECT_EQ(census["quilo1001"], kPair);
    EXPECT_EQ(census["quilo1002"], kPair);
    EXPECT_EQ(RegistryValue(), "<none>");
    const std::string& error = boxes.back();
    if (newPair == kNone) {
      EXPECT_TRUE(error.find(kUnreadKeys) == 0 || error.find(kNoPair) == 0) << error;
      EXPECT_FALSE(fs::exists(keys + "/Public.iks"));
    } else {
      EXPECT_NE(error.find(kPairLeft), std::string::npos) << error;
      EXPECT_NE(error.find(kOlderKept), std::string::npos) << error;
    }
  }

  std::vector<int> networkKeys_;
  std::vector<std::string> networkLabels_;
};

TEST_P(SearchSweep, EachRunStopsUntouchedOrSaysWhatItLeft) {
  const auto [failing, once] = GetParam();
  ui.AnswerBoxesBy(
      [](const MessageBoxRequest& box) { return box.text.find(kOldKeysQuestion) == 0 ? IDYES : IDOK; });
  RunInput input = OnToken("DEALER7", 4711);
  input.country = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(std::string(failing) + (once ? " once" : " from then on") + ", call " + std::to_string(n));
    ASSERT_LT(n, 400);
    Reset();
    const size_t shown = BoxTexts().size();
    int calls = 0;
    GenerateOnToken(input, [&](CMyPropertySheet&) {
      calls = shim->Count(failing);
      shim->Fail(failing, CKR_DEVICE_ERROR, n - 1, once ? 1 : -1);
    });
    const bool reached = shim->Count(failing) - calls >= n;
    shim->failures.clear();
    EXPECT_EQ(shim->openSessions, 0);
    const std::vector<std::string> all = BoxTexts();
    const std::vector<std::string> boxes(all.begin() + long(shown), all.end());
    Judge(boxes);
    if (!reached) {
      // The whole run, with no failure: the older pairs are gone without a word.
      EXPECT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes.back().find(kGenerated), 0u);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachCall, SearchSweep,
                         ::testing::Combine(::testing::Values("C_FindObjectsInit", "C_FindObjects",
                                                              "C_FindObjectsFinal", "C_GetAttributeValue"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_Once" : "_FromThenOn");
                         });

}  // namespace
