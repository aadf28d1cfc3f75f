// Which module and which token a call reaches, and how it fails before any key is made.
#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

class KeyTokenSession : public KeyTokenTest {};

TEST_F(KeyTokenSession, TheTokenWhoseModelAndLabelEqualTheNameIsUsed) {
  InitToken("first", "1111-first");
  InitToken("second", "2222-second");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  ASSERT_EQ(Create(Name("second"), Keylib::TokenETokenJaCarta, "2222-second"), 0) << error_;
  EXPECT_EQ(View("second", "2222-second")->WithLabel(kLabel).size(), 3u);
  EXPECT_TRUE(View("first", "1111-first")->WithLabel(kLabel).empty());
}

TEST_F(KeyTokenSession, TrailingWhiteSpaceOfTheNameIsIgnored) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  EXPECT_EQ(Create(Name("keys") + "  \t "), 0) << error_;
}

struct NotFoundCase {
  const char* name;
  const char* tokenName;
};

class KeyTokenNotFound : public KeyTokenTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(KeyTokenNotFound, ANameNoTokenCarriesEndsWithSlotNotFound) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  const std::string tokenName = GetParam().tokenName;
  EXPECT_EQ(Create(tokenName), 1);
  EXPECT_EQ(error_, "Slot for " + tokenName + " not found");
}

INSTANTIATE_TEST_SUITE_P(
    Names, KeyTokenNotFound,
    ::testing::Values(NotFoundCase{"OtherCase", "softhsm v2\\KEYS"},
                      NotFoundCase{"OtherLabel", "SoftHSM v2\\key"},
                      NotFoundCase{"LabelAlone", "keys"},
                      NotFoundCase{"LeadingBlank", " SoftHSM v2\\keys"},
                      NotFoundCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTokenSession, AWrongPinGivesTheTokensReturnValue) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  EXPECT_EQ(Create(Name("keys"), Keylib::TokenETokenJaCarta, "wrong-pin"), 0xA0);
  EXPECT_EQ(error_, "Logging in failed.");
  EXPECT_TRUE(View("keys")->WithLabel(kLabel).empty());
}

TEST_F(KeyTokenSession, ATypeOutsideTheListLeavesTheErrorTextAlone) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  for (const int type : {-1, 3}) {
    error_ = "before";
    EXPECT_EQ(Create(Name("keys"), static_cast<Keylib::TokenType>(type)), 1);
    EXPECT_EQ(error_, "before");
  }
}

TEST_F(KeyTokenSession, EachTypeLoadsItsOwnModule) {
  InitToken("keys");
  const Keylib::TokenType types[] = {Keylib::TokenETokenJaCarta, Keylib::TokenRutoken,
                                     Keylib::TokenIsbc};
  for (const Keylib::TokenType type : types) {
    SCOPED_TRACE(type);
    SetClock(LocalTime(2020, 3, 26, 14, 5, 10 + type));
    error_.clear();
    EXPECT_EQ(Create(Name("keys"), type), 1);
    EXPECT_EQ(error_, std::string("Loading library ") + ModuleNameOf(type) + " failed.\n");
    UseModule(type, kSoftHsmModule);
    EXPECT_EQ(Create(Name("keys"), type), 0) << error_;
  }
}

TEST_F(KeyTokenSession, JaCartasModuleIsTriedBeforeETokens) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("jcPKCS11-2.dll", TROVAX_SHIM_MODULE);
  PointModule("etpkcs11.dll", TROVAX_STUB_NO_ENTRY_MODULE);
  EXPECT_EQ(Create(Name("keys")), 0) << error_;
  EXPECT_EQ(shim.Count("C_GenerateKeyPair"), 1);
}

struct ModuleFailureCase {
  const char* name;
  const char* module;
  const char* message;
};

class KeyTokenModuleFailure : public KeyTokenTest,
                              public ::testing::WithParamInterface<ModuleFailureCase> {};

TEST_P(KeyTokenModuleFailure, EndsWithItsMessage) {
  PointModule("etpkcs11.dll", GetParam().module);
  error_ = "before";
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, KeyTokenModuleFailure,
    ::testing::Values(
        ModuleFailureCase{"Missing", "/nonexistent/module.so",
                          "Loading library etpkcs11.dll failed.\n"},
        ModuleFailureCase{"NoEntryPoint", TROVAX_STUB_NO_ENTRY_MODULE,
                          "Getting GetFunctionList function failed.\n"},
        ModuleFailureCase{"FunctionListFails", TROVAX_STUB_LIST_FAILS_MODULE,
                          "Getting function list failed.\n"},
        ModuleFailureCase{"InitializeFails", TROVAX_STUB_INIT_FAILS_MODULE,
                          "Initializing library etpkcs11.dll is failed."}),
    [](const auto& info) { return std::string(info.param.name); });

struct SlotFailureCase {
  const char* name;
  const char* function;
  int skip;
  const char* message;
};

class KeyTokenSlotFailure : public KeyTokenTest,
                            public ::testing::WithParamInterface<SlotFailureCase> {};

TEST_P(KeyTokenSlotFailure, EndsWithItsMessageAndResultOne) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  shim.Fail(GetParam().function, CKR_DEVICE_ERROR, GetParam().skip);
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, KeyTokenSlotFailure,
    ::testing::Values(
        SlotFailureCase{"Count", "C_GetSlotList", 0, "Getting number of connected slots failed"},
        SlotFailureCase{"List", "C_GetSlotList", 1, "Getting list of connected slots failed"},
        // A token that cannot be read is passed over; none is left to match.
        SlotFailureCase{"TokenInfo", "C_GetTokenInfo", 0, "Slot for SoftHSM v2\\keys not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTokenSession, AnUnreadableTokenIsPassedOverForTheNext) {
  InitToken("first");
  InitToken("second");
  const std::string secondInList = View("first")->TokenLabels().at(1);
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  shim.Fail("C_GetTokenInfo", CKR_DEVICE_ERROR, 0, 1);
  EXPECT_EQ(Create(Name(secondInList)), 0) << error_;
  EXPECT_EQ(error_, "Getting slot info failed");  // success does not clear the text
}

TEST_F(KeyTokenSession, ASessionThatCannotOpenGivesItsReturnValue) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  shim.Fail("C_OpenSession", CKR_SESSION_COUNT);
  EXPECT_EQ(Create(Name("keys")), static_cast<int>(CKR_SESSION_COUNT));
  EXPECT_EQ(error_, "Opening Session is failed.");
}

TEST_F(KeyTokenSession, ThePinGoesToTheTokenAsItsBytes) {
  const std::string pin = "\xD0\x9F\xD0\xB8\xD0\xBD-1234";  // "Пин-1234" in UTF-8
  InitToken("keys", pin);
  ShimState& shim = Shim();
  for (const Keylib::TokenType type : {Keylib::TokenETokenJaCarta, Keylib::TokenIsbc}) {
    SetClock(LocalTime(2020, 3, 26, 14, 5, 10 + type));
    UseModule(type, TROVAX_SHIM_MODULE);
    EXPECT_EQ(Create(Name("keys"), type, pin.c_str()), 0) << error_;
    ASSERT_FALSE(shim.logins.empty());
    EXPECT_EQ(shim.logins.back().pin, pin);
    EXPECT_EQ(shim.logins.back().user, CKU_USER);
  }
}

}  // namespace
}  // namespace keytoken_test
