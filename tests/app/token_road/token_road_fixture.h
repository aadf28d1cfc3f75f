// The key-generation run with page 1's location on a SoftHSM2 token labelled "road",
// reached through the test shim under engine 2's module name, so tests can make the
// token fail. The token's PIN is "1234": four digits that no code-phrase rule accepts.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/modules/module_locator.h"
#include "platform/ui/user_input.h"
#include "tests/app/generate_run/run_fixture.h"
#include "tests/signature/token/fixture/softhsm.h"
#include "tests/signature/token/fixture/token_reader.h"
#include "tests/signature/token/shim/shim_state.h"

inline constexpr const char* kTokenPin = "1234";
inline constexpr const char* kSoPin = "9876-officer";

class TokenRoadTest : public GenerateRunTest {
 protected:
  void SetUp() override {
    GenerateRunTest::SetUp();
    if (std::string missing = SoftHsm::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    for (const char* name : {"jcPKCS11-2.dll", "etpkcs11.dll", "rtPKCS11.dll", "ktPKCS11ECP.dll",
                             "isbc_pkcs11_main.dll"}) {
      Point(name, dir.file("missing.so"));
    }
    hsm_ = std::make_unique<SoftHsm>();
    ASSERT_TRUE(hsm_->InitToken("road", kSoPin, kTokenPin));
    Point("etpkcs11.dll", TROVAX_SHIM_MODULE);
    shimHandle_ = dlopen(TROVAX_SHIM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(shimHandle_, nullptr) << dlerror();
    auto state = reinterpret_cast<TrovaxShimStateFunction>(dlsym(shimHandle_, "TrovaxShimState"));
    ASSERT_NE(state, nullptr);
    shim = state();
    *shim = ShimState();
    CryptoLibDone();
    ASSERT_GE(CryptoLibInit(), 0);
    config->tokensAvailable = 1;
    config->engine = 1;  // the first token device
    std::filesystem::create_directories(keys);
  }
  void TearDown() override {
    GenerateRunTest::TearDown();
    CryptoLibDone();
    if (shimHandle_) dlclose(shimHandle_);
    Point("etpkcs11.dll", dir.file("missing.so"));
    hsm_.reset();
    (void)CryptoLibInit();  // the key files' engine, for the next test
  }

  static void Point(const char* moduleName, const std::string& path) {
    setenv(ModuleOverrideVariable(moduleName).c_str(), path.c_str(), 1);
  }

  // The run's input for a card file, with the token's PIN as the code phrase.
  RunInput OnToken(const std::string& userId, uint32_t serial) {
    RunInput input = FromFile(userId, serial, keys);
    input.phrase = input.repeat = kTokenPin;
    return input;
  }

  // The next box of the next GenerateOnToken, whose text must contain `textPart`.
  void Expect(std::string textPart, int answer) { boxes_.emplace_back(std::move(textPart), answer); }

  // Opens the sheet, fills page 1 for the input's source (a key card file, or certificate
  // mode) onto the token, runs `beforeClick`, clicks "Generate" and closes the sheet with
  // "Exit".
  void GenerateOnToken(const RunInput& input, const std::function<void(CMyPropertySheet&)>& beforeClick = {}) {
    CMyPropertySheet sheet;
    ui.OnModal([&](CWnd&) {
      PumpPostedMessages();
      CMyPropertyPage1& page = sheet.page1;
      ASSERT_EQ(page.GetLocationIndex(), 1);
      UserClick(page.m_hWnd->Child(input.source == 2 ? 1071 : 1067));
      UserSelect(page.m_keyLength.m_hWnd, 0);  // 1024 bits
      if (input.source == 1) UserType(page.m_keyCardFile.m_hWnd, input.cardFile);
      UserType(page.m_folder.m_hWnd, input.folder);
      UserType(page.m_phrase.m_hWnd, input.phrase);
      UserType(page.m_phraseRepeat.m_hWnd, input.repeat);
      // The registry value is named after the card's owner, not a key name.
      if (page.IsDlgButtonChecked(1087) == BST_CHECKED) UserClick(page.m_hWnd->Child(1087));
      if (beforeClick) beforeClick(sheet);
      UserClick(sheet.m_hWnd->Child(IDOK));
      PumpPostedMessages();
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    for (auto& [text, answer] : boxes_) ui.AnswerBox(text, answer);
    boxes_.clear();
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }

  // The objects on the token labelled as the key of `serial` (a pair is two).
  size_t KeyObjects(uint32_t serial) {
    TokenInspector token(EtTokenEngine, kTokenPin);
    return token.WithLabel("quilo" + std::to_string(serial)).size();
  }
  // A key pair on the token as an earlier run left it.
  void PutKeyPair(uint32_t serial, const std::string& userId) {
    TokenInspector token(EtTokenEngine, kTokenPin);
    token.GenerateKeyPair("quilo" + std::to_string(serial), userId, "id" + std::to_string(serial));
  }

  ShimState* shim = nullptr;

 private:
  std::vector<std::pair<std::string, int>> boxes_;
  std::unique_ptr<SoftHsm> hsm_;
  void* shimHandle_ = nullptr;
};
