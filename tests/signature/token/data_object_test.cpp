#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

class DataObjects : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("data");
    shim_ = &Shim();
    PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
    CryptoLibInit();
    ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
  }
  int Write(const char* label, const std::string& value) {
    return Control(EtTokenEngine, CmdWriteDataObject, label,
                   reinterpret_cast<const uint8_t*>(value.data()), static_cast<int>(value.size()));
  }
  std::string Read(const char* label, int capacity, int* result) {
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1, 0xCC);
    *result = Control(EtTokenEngine, CmdReadDataObject, label, out.data(), capacity);
    EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xCC);  // nothing past the capacity
    return *result > 0 ? std::string(out.begin(), out.begin() + *result) : std::string();
  }
  ShimState* shim_ = nullptr;
};

TEST_F(DataObjects, WriteCreatesThenUpdatesOneObject) {
  ASSERT_EQ(Write("settings", "first value"), 0);
  ASSERT_EQ(shim_->created.size(), 1u);
  const ShimTemplate& t = shim_->created[0];
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].type, CKA_CLASS);
  EXPECT_EQ(t[1].type, CKA_LABEL);
  EXPECT_EQ(std::string(t[1].value.begin(), t[1].value.end()), "settings");
  EXPECT_EQ(t[2].type, CKA_VALUE);
  EXPECT_EQ(t[3].type, CKA_APPLICATION);
  EXPECT_EQ(std::string(t[3].value.begin(), t[3].value.end()), "zemkoPG");
  EXPECT_EQ(t[4].type, CKA_TOKEN);
  EXPECT_EQ(t[5].type, CKA_PRIVATE);

  ASSERT_EQ(Write("settings", "second, longer value"), 0);
  EXPECT_EQ(shim_->created.size(), 1u);  // an update, not a second object
  ASSERT_EQ(shim_->updated.size(), 1u);
  ASSERT_EQ(shim_->updated[0].size(), 1u);
  EXPECT_EQ(shim_->updated[0][0].type, CKA_VALUE);
  int result = 0;
  EXPECT_EQ(Read("settings", 64, &result), "second, longer value");
  TokenInspector token(EtTokenEngine, kUserPin);
  EXPECT_EQ(token.WithLabel("settings").size(), 1u);
}

TEST_F(DataObjects, ReadingNeedsRoomForOneMoreByte) {
  ASSERT_EQ(Write("ten", "0123456789"), 0);
  int result = 0;
  Read("ten", 10, &result);
  EXPECT_EQ(result, ERR_NO_MEMORY);
  EXPECT_EQ(Read("ten", 11, &result), "0123456789");
  EXPECT_EQ(result, 10);
  ASSERT_EQ(Write("empty", ""), 0);
  Read("empty", 1, &result);
  EXPECT_EQ(result, 0);
}

// A module that claims a longer value on the second read than on the first is not
// believed: the caller's buffer holds only what the first read announced.
TEST_F(DataObjects, AValueLongerOnTheSecondReadIsAReadFailure) {
  ASSERT_EQ(Write("grows", "0123456789"), 0);
  shim_->outputLengthSurplus = 100;
  uint8_t out[16];
  EXPECT_EQ(Control(EtTokenEngine, CmdReadDataObject, "grows", out, 16), ERR_FILE_READ);
  EXPECT_EQ(shim_->openSessions, 0);
  EXPECT_EQ(shim_->SuccessfulUserLogins(), shim_->logouts);
}

TEST_F(DataObjects, DeleteAndMissingObjects) {
  ASSERT_EQ(Write("gone", "x"), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteDataObject, "gone"), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteDataObject, "gone"), ERR_FILE_OPEN);
  int result = 0;
  Read("gone", 16, &result);
  EXPECT_EQ(result, ERR_FILE_OPEN);
  EXPECT_EQ(Control(EtTokenEngine, CmdWriteDataObject, "bad", static_cast<const uint8_t*>(nullptr), 4),
            ERR_BAD_ARGUMENT);
  EXPECT_EQ(Control(EtTokenEngine, CmdWriteDataObject, "bad", reinterpret_cast<const uint8_t*>("x"), -1),
            ERR_BAD_ARGUMENT);
}

TEST_F(DataObjects, FailuresAreReportedAndCloseTheSession) {
  ASSERT_EQ(Write("kept", "old"), 0);
  shim_->Fail("C_SetAttributeValue", CKR_DEVICE_ERROR);
  EXPECT_EQ(Write("kept", "new"), ERR_FILE_WRITE);
  shim_->Fail("C_CreateObject", CKR_DEVICE_ERROR);
  EXPECT_EQ(Write("fresh", "new"), ERR_FILE_CREATE);
  shim_->Fail("C_DestroyObject", CKR_DEVICE_ERROR);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteDataObject, "kept"), ERR_FILE_WRITE);
  shim_->Fail("C_GetAttributeValue", CKR_DEVICE_ERROR);
  int result = 0;
  Read("kept", 16, &result);
  EXPECT_EQ(result, ERR_FILE_READ);
  EXPECT_EQ(shim_->openSessions, 0);
  EXPECT_EQ(shim_->SuccessfulUserLogins(), shim_->logouts);
  shim_->failures.clear();
  EXPECT_EQ(Read("kept", 16, &result), "old");
}

}  // namespace
