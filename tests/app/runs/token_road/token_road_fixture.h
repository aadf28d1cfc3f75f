// The key-generation run with page 1's location on the shimmed SoftHSM2 token.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/user_input.h"
#include "tests/app/runs/generate_run/run_fixture.h"
#include "tests/app/runs/token_road/shimmed_token.h"
#include "tests/signature/token/fixture/token_reader.h"

class TokenRoadTest : public GenerateRunTest {
 protected:
  void SetUp() override {
    GenerateRunTest::SetUp();
    if (std::string why = token_.Start(dir); !why.empty()) GTEST_SKIP() << why;
    shim = token_.shim;
    config->tokensAvailable = 1;
    config->engine = 1;  // the first token device
    std::filesystem::create_directories(keys);
  }
  void TearDown() override {
    GenerateRunTest::TearDown();
    token_.Stop();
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
  // "Exit". When `clickWith` is given, it is handed the click on "Generate" (with the
  // messages it posts) to take as it will, in another process say.
  void GenerateOnToken(const RunInput& input, const std::function<void(CMyPropertySheet&)>& beforeClick = {},
                       const std::function<void(const std::function<void()>& click)>& clickWith = {}) {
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
      auto click = [&] {
        UserClick(sheet.m_hWnd->Child(IDOK));
        PumpPostedMessages();
      };
      if (clickWith) clickWith(click);
      else click();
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
  // Every object on the token that the user can see, attribute for attribute, by label:
  // equal before and after only when nothing on the token was made, changed or deleted.
  std::map<std::string, std::vector<TokenInspector::Attributes>> TokenObjects() {
    return TokenInspector(EtTokenEngine, kTokenPin).AllObjects();
  }
  // A key pair on the token as an earlier run left it.
  void PutKeyPair(uint32_t serial, const std::string& userId) {
    TokenInspector token(EtTokenEngine, kTokenPin);
    token.GenerateKeyPair("quilo" + std::to_string(serial), userId, "id" + std::to_string(serial));
  }

  // The folder of the token's own files.
  std::string TokenFolder() const { return token_.Folder(); }

  ShimState* shim = nullptr;

 private:
  std::vector<std::pair<std::string, int>> boxes_;
  ShimmedToken token_;
};
