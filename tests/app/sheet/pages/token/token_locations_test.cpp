/*
 * Checks page 1's location list against real token devices from a SoftHSM2 owned by the test. The
 * modules in kEtModules, kRtModules and kIsbcModule first point at a file that is not created.
 * Then only jcPKCS11-2.dll, and in one test kIsbcModule, lead to SoftHSM2. The tests select
 * entries and check that the chosen device, engine and label survive a rebuild of the list. They
 * also check that equal labels stay two entries and that a stored engine selects its token again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "app/helpers/key_devices.h"
#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

// The pages over a SoftHSM2 of the test's own: engine 2 reaches it as "jcPKCS11-2.dll",
// engine 6 (when a test asks) through a copy of the module.
class TokenLocationTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Every known module first leads to a path in scratch_ that nothing creates, so no host module
    // is loaded.
    for (const char* name : kEtModules) PointModule(name, scratch_.file("missing.so"));
    for (const char* name : kRtModules) PointModule(name, scratch_.file("missing.so"));
    PointModule(kIsbcModule, scratch_.file("missing.so"));
    // The skip happens before hsm_ exists; hsm_.reset() in TearDown is then a no-op.
    if (std::string missing = SoftHsm::Missing(); !missing.empty()) {
      GTEST_SKIP() << "SoftHSM2 is needed: " << missing;
    }
    hsm_ = std::make_unique<SoftHsm>();
    PointModule("jcPKCS11-2.dll", kSoftHsmModule);
  }
  void TearDown() override {
    // The library is stopped before the SoftHSM2 instance is destroyed, ending its use of the
    // module first.
    CryptoLibDone();
    hsm_.reset();
    PageTest::TearDown();
  }
  void InitTokens(std::initializer_list<const char*> labels) {
    // The tokens are initialised before CryptoLibInit, so the library's scan finds them.
    for (const char* label : labels) ASSERT_TRUE(hsm_->InitToken(label, "9876-officer", "1234-user"));
    ASSERT_EQ(CryptoLibInit(), 0);
    config->tokensAvailable = 1;
  }
  // The label of a device's token: the name after the model's "\".
  static std::string TokenLabel(const KeyDevice& device) {
    // For example, "SoftHSM v2\\A2  " gives "A2". A name without a backslash is used whole, and
    // trailing spaces are dropped in both cases.
    size_t slash = device.name.rfind('\\');
    std::string label = slash == std::string::npos ? device.name : device.name.substr(slash + 1);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }

  TempDir scratch_;
  std::unique_ptr<SoftHsm> hsm_;
};

TEST_F(TokenLocationTest, ALabelThatBeginsLikeAnotherNamesItsOwnDevice) {
  InitTokens({"A", "A2"});
  Run([&](CMyPropertySheet& sheet) {
    CMyPropertyPage1& page = sheet.page1;
    // Entries from 1 on are devices, and tokens A and A2 must both be among them.
    ASSERT_GE(page.m_location.GetCount(), 3);
    for (int entry = 1; entry < page.m_location.GetCount(); ++entry) {
      ASSERT_TRUE(UserSelect(Item(sheet, 1001), entry));
      PumpPostedMessages();
      const KeyDevice* device = page.SelectedDevice();
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(DeviceLabel(*device), page.locationText);
      EXPECT_EQ(config->engine, entry);
      // A device change rebuilds the list; the selection stays on the same device.
      std::string label = TokenLabel(*device);
      page.RefreshLocationCombo();
      // "A" is a prefix of "A2", so the rebuild must match the whole label and not move the
      // selection to the other token.
      ASSERT_EQ(page.GetLocationIndex(), entry);
      EXPECT_EQ(TokenLabel(*page.SelectedDevice()), label);
    }
    std::set<std::string> labels;
    for (const KeyDevice& d : page.devices) labels.insert(TokenLabel(d));
    EXPECT_TRUE(labels.count("A") && labels.count("A2"));
  });
}

TEST_F(TokenLocationTest, TwoDevicesWithEqualLabelsStayTwo) {
  // Engine 6 sees the same tokens through its own copy of the module, so each token is
  // listed twice under the same "[index] name".
  std::string copy = scratch_.file("isbc.so");
  std::filesystem::copy_file(kSoftHsmModule, copy);
  PointModule(kIsbcModule, copy);
  InitTokens({"A"});
  Run([&](CMyPropertySheet& sheet) {
    CMyPropertyPage1& page = sheet.page1;
    std::vector<int> same;
    for (int entry = 1; entry < page.m_location.GetCount(); ++entry) {
      if (TokenLabel(*page.DeviceAt(entry)) == "A") same.push_back(entry);
    }
    ASSERT_EQ(same.size(), 2u) << "engine 2 and engine 6 each list token A";
    // The visible texts are equal, so only the entry index can tell engine 2's device from engine
    // 6's.
    EXPECT_EQ(page.m_location.GetLBText(same[0]), page.m_location.GetLBText(same[1]));
    ASSERT_TRUE(UserSelect(Item(sheet, 1001), same[1]));
    PumpPostedMessages();
    ASSERT_NE(page.SelectedDevice(), nullptr);
    EXPECT_EQ(page.SelectedDevice()->engine, 6) << "the second entry is engine 6's";
    // UpdateData(FALSE) writes the page's members into its controls before the rebuild. The
    // selection must still land on the second equal entry, not the first.
    page.UpdateData(FALSE);
    page.RefreshLocationCombo();
    EXPECT_EQ(page.GetLocationIndex(), same[1]);
    EXPECT_EQ(page.SelectedDevice()->engine, 6);
  });
}

TEST_F(TokenLocationTest, AStoredTokenLocationComesBackWhileTheTokenIsThere) {
  InitTokens({"A"});
  // A stored engine of 1 stands for a location saved by an earlier run; with token A present, it
  // selects entry 1.
  config->engine = 1;
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_EQ(sheet.page1.GetLocationIndex(), 1);
    ASSERT_NE(sheet.page1.SelectedDevice(), nullptr);
    EXPECT_EQ(TokenLabel(*sheet.page1.SelectedDevice()), "A");
    EXPECT_FALSE(Visible(sheet, 1081)) << "no link row on a token";
  });
}

}  // namespace
