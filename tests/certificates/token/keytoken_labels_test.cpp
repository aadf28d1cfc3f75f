// The labels of a new key pair: the local time, and a later second when the label is
// already taken on the token.
#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

struct LabelCase {
  std::tm time;
  const char* subject;
  const char* label;
};

TEST(KeyTokenLabels, AreTheLocalDateAndTimeInElevenCharacters) {
  const LabelCase cases[] = {
      {LocalTime(2020, 3, 26, 14, 5, 9), "iso20200326", "quilo140509"},
      {LocalTime(1999, 12, 31, 23, 59, 59), "iso19991231", "quilo235959"},
      {LocalTime(2038, 1, 1, 0, 0, 0), "iso20380101", "quilo000000"},
      // A year of five digits is cut, as the fields are 11 characters.
      {LocalTime(10000, 1, 2, 3, 4, 5), "iso10000010", "quilo030405"},
  };
  for (const LabelCase& c : cases) {
    const Keylib::TokenLabels labels = Keylib::FormatTokenLabels(c.time);
    EXPECT_EQ(labels.subject, c.subject);
    EXPECT_EQ(labels.label, c.label);
  }
}

class KeyTokenLabelRetry : public KeyTokenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyTokenLabelRetry, ATakenLabelWaitsForTheNextSecond) {
  const bool storedWithNul = GetParam();
  InitToken("keys");
  View("keys")->CreateData(storedWithNul ? kLabel : "quilo140509");
  // The clock shows 14:05:09 for a few readings before it moves on.
  int readings = 0;
  Keylib::SetLocalTimeSourceForTesting([&readings] {
    return LocalTime(2020, 3, 26, 14, 5, ++readings <= 3 ? 9 : 10);
  });
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  EXPECT_GT(readings, 3);

  auto view = View("keys");
  const std::string next = std::string("quilo140510") + '\0';
  EXPECT_EQ(view->WithLabel(next).size(), 3u);
  const CK_OBJECT_HANDLE publicKey = view->One(CKO_PUBLIC_KEY, next);
  EXPECT_EQ(view->Text(publicKey, CKA_SUBJECT), kSubject);
  EXPECT_EQ(view->Text(publicKey, CKA_ID), next);
  // The object that held the label is left alone.
  EXPECT_EQ(view->WithLabel(storedWithNul ? kLabel : "quilo140509").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stored, KeyTokenLabelRetry, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "WithNul" : "WithoutNul");
                         });

TEST_F(KeyTokenLabelRetry, AFailedSearchForTheLabelStopsTheCallBeforeAnyPairIsMade) {
  InitToken("keys");
  ShimState& shim = Shim();
  int second = 0;  // a pair made all the same would not hold up the next call
  for (Keylib::TokenType type : {Keylib::TokenETokenJaCarta, Keylib::TokenRutoken, Keylib::TokenIsbc}) {
    UseModule(type, TROVAX_SHIM_MODULE);
    // The label is looked for twice (without and with its NUL); each call of either
    // search fails in turn, once or from then on.
    for (const char* failing : {"C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal"}) {
      for (int n : {1, 2}) {
        for (int times : {1, -1}) {
          SCOPED_TRACE(std::string(ModuleNameOf(type)) + " " + failing + " call " + std::to_string(n) +
                       (times == 1 ? " once" : " from then on"));
          SetClock(LocalTime(2020, 3, 26, 15, 0, second++));
          shim.failures.clear();
          shim.Fail(failing, CKR_DEVICE_ERROR, n - 1, times);
          error_.clear();
          EXPECT_EQ(Create(Name("keys"), type), 1);
          EXPECT_EQ(error_, "Find object init failed");
          EXPECT_TRUE(shim.generatedPublic.empty());
          EXPECT_FALSE(PemExists());
        }
      }
    }
    UseModule(type, (scratch_.file("missing.so")));
  }
  AttributeTemplate all;
  EXPECT_TRUE(View("keys")->Find(all).empty());
  shim.failures.clear();
  SetClock(LocalTime(2020, 3, 26, 14, 5, 9));
  UseModule(Keylib::TokenETokenJaCarta, TROVAX_SHIM_MODULE);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  EXPECT_EQ(View("keys")->WithLabel(kLabel).size(), 3u);
}

}  // namespace
}  // namespace keytoken_test
