// The token keys page: "Show" lists the token's private and public keys, each row naming
// the device, the owner and the serial; what goes wrong is said in one box; the device
// list follows the tokens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/ui/user_input.h"
#include "tests/app/app_fixture.h"
#include "tests/app/runs/token_road/shimmed_token.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr int kTokenTab = 2;  // after "Key generation" and "Public key importation"

// Copies each row's first three columns, which are the device, owner and serial in these tests, so
// lists compare as plain vectors.
Rows RowsOf(const CListCtrl& list) {
  Rows rows;
  for (int row = 0; row < list.GetItemCount(); ++row) {
    rows.push_back({list.GetItemText(row, 0), list.GetItemText(row, 1), list.GetItemText(row, 2)});
  }
  return rows;
}

class TokenKeysPageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Start returns a reason when the shimmed token cannot run; the test is skipped before any
    // setting changes.
    if (std::string why = token_.Start(dir); !why.empty()) GTEST_SKIP() << why;
    shim = token_.shim;
    *config = Config();
    config->tokensAvailable = 1;
    config->extendedInt = 1;
  }
  // The token is stopped after AppTest tears down, and the settings are reset last so the next
  // test starts clean.
  void TearDown() override {
    AppTest::TearDown();
    token_.Stop();
    *config = Config();
  }

  // The next box, whose text must contain `textPart`, gets `answer`.
  void Expect(std::string textPart, int answer = IDOK) { boxes_.emplace_back(std::move(textPart), answer); }

  // Opens the sheet on the token page, runs `step` and closes the sheet with "Exit".
  void OnTokenPage(const std::function<void(CMyPropertySheet&)>& step) {
    CMyPropertySheet sheet;
    ui.OnModal([&](CWnd&) {
      PumpPostedMessages();
      ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, kTokenTab));
      step(sheet);
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    // Answers are registered before DoModal because the boxes appear inside the modal loop.
    // Clearing boxes_ makes each call use only what Expect queued since the previous one.
    for (auto& [text, answer] : boxes_) ui.AnswerBox(text, answer);
    boxes_.clear();
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
  static void Show(CMyPropertySheet& sheet, const std::string& password) {
    UserType(sheet.page3.m_password.m_hWnd, password);
    // The sheet's OK button acts as "Show" on this page. Pumping lets the listing finish, after
    // which the wait indicator must be hidden again.
    UserClick(sheet.m_hWnd->Child(IDOK));
    PumpPostedMessages();
    EXPECT_FALSE(sheet.page3.m_wait.IsWindowVisible());
  }

  // Generates a pair labelled "quilo<serial>" with id "id<serial>". With keepPrivate false, every
  // private key under that label is destroyed, leaving only public keys.
  void PutKeyPair(uint32_t serial, const std::string& userId, bool keepPrivate = true) {
    TokenInspector token(EtTokenEngine, kTokenPin);
    const std::string label = "quilo" + std::to_string(serial);
    token.GenerateKeyPair(label, userId, "id" + std::to_string(serial));
    if (keepPrivate) return;
    for (CK_OBJECT_HANDLE object : token.WithLabel(label)) {
      if (token.Ulong(object, CKA_CLASS) == CKO_PRIVATE_KEY) {
        ASSERT_EQ(token.functions()->C_DestroyObject(token.session(), object), CKR_OK);
      }
    }
  }

  Config* config = Config::Instance();
  ShimState* shim = nullptr;
  ShimmedToken token_;

 private:
  std::vector<std::pair<std::string, int>> boxes_;
};

TEST_F(TokenKeysPageTest, ListsEachKeyPairInBothListsAndNothingAccumulates) {
  PutKeyPair(1001, "DEALER7");
  PutKeyPair(2147483648u, "OTHER");  // shows as a negative number, as the network's tools do
  OnTokenPage([&](CMyPropertySheet& sheet) {
    const std::string device = sheet.page3.selectedDevice;
    EXPECT_NE(device.find("SoftHSM v2\\road"), std::string::npos) << device;
    // The second round checks that Show replaces the rows of the first round instead of adding to
    // them.
    for (int i = 0; i < 2; ++i) {
      Show(sheet, kTokenPin);
      const Rows expected = {{device, "DEALER7", "1001"}, {device, "OTHER", "-2147483648"}};
      Rows privateRows = RowsOf(sheet.page3.m_privateKeys);
      Rows publicRows = RowsOf(sheet.page3.m_publicKeys);
      // The rows are sorted first, because the order in which the lists show keys is not part of
      // the check.
      std::sort(privateRows.begin(), privateRows.end());
      std::sort(publicRows.begin(), publicRows.end());
      EXPECT_EQ(privateRows, expected);
      EXPECT_EQ(publicRows, expected);
    }
    // The page's password member is empty after Show.
    EXPECT_TRUE(sheet.page3.password.empty());
  });
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(TokenKeysPageTest, ATokenWithoutPrivateKeysSaysSoInThePrivateList) {
  struct Case {
    const char* name;
    bool publicKeys;
  } cases[] = {{"no keys at all", false}, {"only public keys", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one token: the first has no keys, and the second adds two pairs whose
    // private halves are destroyed.
    if (c.publicKeys) {
      PutKeyPair(1001, "DEALER7", false);
      PutKeyPair(1002, "DEALER7", false);
    }
    OnTokenPage([&](CMyPropertySheet& sheet) {
      Show(sheet, kTokenPin);
      const std::string device = sheet.page3.selectedDevice;
      // An empty private list shows a single row: the device, the message and an empty serial.
      EXPECT_EQ(RowsOf(sheet.page3.m_privateKeys), (Rows{{device, "Keys have not been found.", ""}}));
      EXPECT_EQ(RowsOf(sheet.page3.m_publicKeys).size(), c.publicKeys ? 2u : 0u);
    });
  }
}

TEST_F(TokenKeysPageTest, AWrongPasswordIsNamedOnceAndListsNothing) {
  PutKeyPair(1001, "DEALER7");
  Expect("Device road\nIncorrect code phrase selected!\n");
  OnTokenPage([&](CMyPropertySheet& sheet) {
    Show(sheet, "4321");
    EXPECT_EQ(sheet.page3.m_privateKeys.GetItemCount(), 0);
    EXPECT_EQ(sheet.page3.m_publicKeys.GetItemCount(), 0);
  });
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error");
}

TEST_F(TokenKeysPageTest, AnEmptyPasswordIsAskedFor) {
  Expect("You forgot to select Token password.\nSelect it, please.");
  OnTokenPage([&](CMyPropertySheet& sheet) { Show(sheet, ""); });
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Attention");
}

TEST_F(TokenKeysPageTest, ARemovedTokenGivesInsertToken) {
  PutKeyPair(1001, "DEALER7");
  // The token's name can no longer be read, or the engine sees no slot at all.
  for (const char* function : {"C_GetTokenInfo", "C_GetSlotList"}) {
    SCOPED_TRACE(function);
    Expect("Insert Token!");
    OnTokenPage([&](CMyPropertySheet& sheet) {
      // The failure is set after the sheet has listed its devices, so only Show meets it. It is
      // cleared before the sheet closes.
      shim->Fail(function, CKR_DEVICE_REMOVED);
      Show(sheet, kTokenPin);
      shim->failures.clear();
      EXPECT_EQ(sheet.page3.m_privateKeys.GetItemCount(), 0);
    });
    EXPECT_EQ(ui.Boxes().back().text, "Insert Token!");
  }
}

TEST_F(TokenKeysPageTest, AListThatCannotBeReadShowsNoKeysAndSaysSo) {
  PutKeyPair(1001, "DEALER7");
  PutKeyPair(1002, "OTHER");
  // Every box is answered with IDOK, so any number of error boxes can appear without stalling the
  // loop.
  ui.AnswerBoxesBy([](const MessageBoxRequest&) { return IDOK; });
  // Each search call of both lists fails in turn: the page shows both lists whole or none.
  for (const char* failing : {"C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal", "C_GetAttributeValue"}) {
    // The loop ends at the first n for which the listing made fewer than n calls of `failing`;
    // that run must raise no box. ASSERT_LT bounds the loop.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(failing) + " call " + std::to_string(n));
      ASSERT_LT(n, 20);
      const size_t boxes = ui.Boxes().size();
      int calls = 0;
      OnTokenPage([&](CMyPropertySheet& sheet) {
        // calls is read before the failure is set, so the difference after the run counts only
        // this Show's calls.
        calls = shim->Count(failing);
        shim->Fail(failing, CKR_DEVICE_ERROR, n - 1, 1);
        Show(sheet, kTokenPin);
        shim->failures.clear();
        const int shown = sheet.page3.m_privateKeys.GetItemCount() + sheet.page3.m_publicKeys.GetItemCount();
        // Two pairs in two lists make four rows; a failure at any point must leave both lists
        // empty.
        if (ui.Boxes().size() == boxes) {
          EXPECT_EQ(shown, 4);
        } else {
          EXPECT_EQ(shown, 0);
          EXPECT_EQ(ui.Boxes().back().text, "The keys on the token could not be listed.\nError code: -16");
        }
      });
      if (shim->Count(failing) - calls < n) {
        EXPECT_EQ(ui.Boxes().size(), boxes);  // the whole listing, without a failure
        break;
      }
      EXPECT_EQ(ui.Boxes().size(), boxes + 1);
    }
  }
}

TEST_F(TokenKeysPageTest, TheDeviceListFollowsTheTokens) {
  Expect("Insert Token!");
  OnTokenPage([&](CMyPropertySheet& sheet) {
    CMyPropertyPage3& page = sheet.page3;
    // SoftHSM2 offers the "road" token and its spare, uninitialised one.
    ASSERT_EQ(page.m_devices.GetCount(), 2);
    const KeyDevice* road = page.SelectedDevice();
    ASSERT_NE(road, nullptr);
    ASSERT_EQ(road->name, "SoftHSM v2\\road");
    const int roadEntry = page.m_devices.GetCurSel();
    // With two entries, 1 - roadEntry picks the other one: 0 gives 1, and 1 gives 0.
    const int spareEntry = 1 - roadEntry;
    const std::string roadLabel = page.selectedDevice;
    const std::string spareLabel = page.m_devices.GetLBText(spareEntry);
    const int roadIndex = road->index;

    // The sheet's refresh keeps the selected device.
    ASSERT_TRUE(UserSelect(page.m_devices.m_hWnd, spareEntry));
    sheet.OnRefreshDevices(0, 0);
    EXPECT_EQ(page.selectedDevice, spareLabel);

    // The selected token goes: the first remaining device is selected.
    ASSERT_TRUE(UserSelect(page.m_devices.m_hWnd, roadEntry));
    shim->Fail("C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT, roadIndex, 1);
    page.RefreshTokenDevices();
    ASSERT_EQ(page.m_devices.GetCount(), 1);
    EXPECT_EQ(page.m_devices.GetCurSel(), 0);
    EXPECT_EQ(page.selectedDevice, spareLabel);

    // No token at all: nothing is selected, and "Show" has no device to ask.
    shim->Fail("C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT);
    page.RefreshTokenDevices();
    EXPECT_EQ(page.m_devices.GetCount(), 0);
    EXPECT_EQ(page.selectedDevice, "");
    EXPECT_EQ(page.SelectedDevice(), nullptr);
    Show(sheet, kTokenPin);

    shim->failures.clear();
    page.RefreshTokenDevices();
    // With the failures cleared, both devices are back and the selection starts again at entry 0.
    EXPECT_EQ(page.m_devices.GetCount(), 2);
    EXPECT_EQ(page.m_devices.GetCurSel(), 0);
  });
}

TEST_F(TokenKeysPageTest, ThePasswordIsCappedAt32Characters) {
  Expect("Max count symbols for password is 32.");
  OnTokenPage([&](CMyPropertySheet& sheet) {
    UserType(sheet.page3.m_password.m_hWnd, std::string(32, 'p'));
    EXPECT_EQ(sheet.page3.m_password.GetWindowText(), std::string(32, 'p'));
    UserType(sheet.page3.m_password.m_hWnd, std::string(33, 'q'));
    // Typing 33 characters keeps the first 32 and raises the one warning box queued by Expect
    // above.
    EXPECT_EQ(sheet.page3.m_password.GetWindowText(), std::string(32, 'q'));
  });
  EXPECT_EQ(ui.Boxes().size(), 1u);
}

}  // namespace
