#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <filesystem>

#include "app/settings/config.h"
#include "binding/anchor_identity.h"
#include "binding/key_hard_anchor.h"
#include "platform/files/files.h"
#include "platform/resources/deployment_data.h"
#include "platform/text/cp1251.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_operations.h"
#include "tests/app/compact/compact_fixture.h"

namespace {

// --- Presets ---------------------------------------------------------------------------

TEST_F(CompactTest, UnfilledOrUnusablePresetsShowTheBoxAndMakeNoDialog) {
  const CompactPresets refused[] = {
      {PresetUserId, PresetKeyId},  // the placeholders
      {"ALICE01", "0"},
      {"ALICE01", "-5"},
      {"ALICE01", "12ab"},
      {"ALICE01", " 123"},
      {"ALICE01", "4294967296"},  // past 32 bits
      {"ALICE01", ""},
      {"", "123"},
      {"..", "123"},
      {"AL/ICE", "123"},
      {"ALICE\n", "123"},
      {"ABCDEFGHIJKLMNOPQRSTU", "123"},  // 21 characters: more than a key document holds
      {"1234567X", "1234567"},           // first seven alike, as the placeholders are
  };
  for (const CompactPresets& p : refused) {
    SCOPED_TRACE(p.userId + " / " + p.keyId);
    ScopedCompactPresets scoped(p);
    ui.AnswerBox("!!! patch exe file before use !!!", IDOK);
    EXPECT_THROW(LightTrovax dialog, PresetsNotFilled);
    ASSERT_FALSE(ui.Boxes().empty());
    EXPECT_EQ(ui.Boxes().back().caption, "Error");
  }
  ScopedCompactPresets good({"ALICE01", "4294967295"});
  EXPECT_NO_THROW(LightTrovax dialog);
}

// --- The input ---------------------------------------------------------------------------

TEST_F(CompactTest, OpensWithTheCaptionTheButtonsAndOnlyFilesWithoutTokens) {
  LightTrovax& d = Open();
  EXPECT_EQ(d.GetWindowText(), "Generate key ALICE01:12345678");
  EXPECT_EQ(Text(1115), "Generate");
  EXPECT_EQ(Text(1119), "Exit");
  EXPECT_FALSE(Item(1115)->enabled);
  EXPECT_EQ(d.IsDlgButtonChecked(1118), 1u);
  EXPECT_EQ(Item(1116)->items, std::vector<std::string>{"file"});
  EXPECT_FALSE(Item(1116)->enabled);
  EXPECT_EQ(Item(1084)->rangeHigh, 4);
}

TEST_F(CompactTest, TheButtonWaitsForCompleteInput) {
  struct Case {
    bool token;
    const char* password;
    const char* repeat;
    bool complete;
    const char* status;
  } cases[] = {
      {false, "Secret-1", "Secret-1", true, "Passwords are equal."},
      {false, "Secret-1", "Secret-2", false, "Data input"},
      {false, "Secret-1", "secret-1", false, "Data input"},  // case counts
      {false, "", "", false, "Data input"},
      {false, "x", "x", true, "Passwords are equal."},       // no length or character rules
      {true, "1234", "", true, "Password has been input."},  // the repeat is ignored
      {true, "1234", "9999", true, "Password has been input."},
      {true, "", "1234", false, "Data input"},
  };
  LightTrovax& d = Open();
  // A device of a listed kind, put in as the device list would.
  d.m_destination.AddString("[0] Fake token");
  d.devices.push_back(KeyDevice(0, RtTokenEngine, "Fake token"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.repeat);
    d.m_destination.SetCurSel(c.token ? 1 : 0);
    d.OnDestinationChanged();
    d.SetDlgItemText(1006, c.repeat);
    d.SetDlgItemText(1110, c.password);
    EXPECT_EQ(Item(1115)->enabled, c.complete);
    EXPECT_EQ(Text(1112), c.status);
    EXPECT_EQ(Item(1084)->position, c.complete ? 1 : 0);
    EXPECT_EQ(Item(1006)->visible, !c.token);
    EXPECT_EQ(Item(1117)->visible, !c.token);
    EXPECT_EQ(Text(1123), c.token ? "Token phrase:" : "Password:");
  }
}

// --- The files road --------------------------------------------------------------------

// Whether the key store, under the name given, holds a public key of the serial.
bool InStore(const std::string& folder, uint32_t serial, const char* name = "pubkeys.key") {
  KeyHandle key{};
  bool found = OpenPublicKeyFromFile(RsarefEngine, JoinPath(folder, name).c_str(), serial, &key, nullptr) == 0;
  (void)CloseKey(&key);
  return found;
}

// The network's keys the dialog adds: entries 2, 10 and 16 of the shipped demonstration
// keys.
constexpr uint32_t kNetworkSerials[] = {90000002, 90000010, 90000016};

TEST_F(CompactTest, FilesRoadWritesTheKeyFolderImportsTheNetworkKeysAndRecordsThePath) {
  Config::Instance()->keySize = 0;  // unset: the dialog takes 2048 bits
  Open();
  Generate("Пароль-1", "Пароль-1");
  EXPECT_TRUE(ui.Failures().empty());
  EXPECT_EQ(Text(1112), LoadResString(201));
  EXPECT_EQ(Item(1084)->position, 4);
  for (int id : {1115, 1110, 1006, 1118, 1117, 1116}) EXPECT_FALSE(Item(id)->enabled) << id;

  // The phrase reaches the key as its windows-1251 bytes.
  SecureString cp1251;
  ASSERT_TRUE(Utf8ToCp1251("Пароль-1", cp1251));
  const std::string secretKey = JoinPath(KeyFolder(), "secret.key");
  KeyHandle secret{};
  ASSERT_EQ(OpenSecretKeyFromFile(RsarefEngine, secretKey.c_str(), cp1251.c_str(), &secret), 0);
  EXPECT_EQ(secret.serial, kSerial);
  EXPECT_STREQ(secret.userId, kUserId);
  EXPECT_EQ(GetKeyBits(&secret), 2048);
  (void)CloseKey(&secret);
  EXPECT_EQ(OpenSecretKeyFromFile(RsarefEngine, secretKey.c_str(), "Пароль-1", &secret), ERR_WRONG_PHRASE);

  KeyHandle pub{};
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, JoinPath(KeyFolder(), "Public.iks").c_str(), kSerial, &pub,
                                  nullptr),
            0);
  (void)CloseKey(&pub);
  EXPECT_TRUE(InStore(KeyFolder(), kSerial));
  for (uint32_t serial : kNetworkSerials) EXPECT_TRUE(InStore(KeyFolder(), serial)) << serial;

  EXPECT_EQ(KeyPathValue(), secretKey);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].back(), KeyFolder());
}

TEST_F(CompactTest, ASecondRunAsksBeforeReplacingTheSecretKey) {
  Open();
  Generate("first-1", "first-1");
  const std::string secretKey = JoinPath(KeyFolder(), "secret.key");
  const std::string before = ReadWholeFile(secretKey).bytes;
  ASSERT_FALSE(before.empty());
  dialog_->DestroyWindow();

  // No leaves every file as it was and says nothing more.
  Open();
  ui.AnswerBox("already holds a secret key", IDNO);
  Generate("second-2", "second-2");
  EXPECT_EQ(ReadWholeFile(secretKey).bytes, before);
  EXPECT_TRUE(Item(1115)->enabled);  // ready for another try
  dialog_->DestroyWindow();

  // Yes replaces the key pair; the store keeps the other keys it holds and takes the new
  // public key in place of the old one.
  ASSERT_EQ(ImportBuiltInKeyToFile(nullptr, 17, JoinPath(KeyFolder(), "pubkeys.key")), "");
  Open();
  ui.AnswerBox("already holds a secret key", IDYES);
  Generate("second-2", "second-2");
  EXPECT_NE(ReadWholeFile(secretKey).bytes, before);
  EXPECT_TRUE(InStore(KeyFolder(), 90000017));
  KeyHandle iks{}, stored{};
  ASSERT_EQ(OpenPublicKeyFromFile(RsarefEngine, JoinPath(KeyFolder(), "Public.iks").c_str(), kSerial, &iks, nullptr), 0);
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, JoinPath(KeyFolder(), "pubkeys.key").c_str(), kSerial, &stored, &iks),
            0)
      << "the new public key, certified by the new secret key";
  (void)CloseKey(&iks);
  (void)CloseKey(&stored);
  KeyHandle secret{};
  EXPECT_EQ(OpenSecretKeyFromFile(RsarefEngine, secretKey.c_str(), "second-2", &secret), 0);
  (void)CloseKey(&secret);
}

// A folder the Windows program made may spell the store otherwise. The new key and the
// network's keys join the store under its spelling on disk: one store, never a second
// "pubkeys.key" beside it that the payment software would not read.
TEST_F(CompactTest, TheStoreKeepsItsSpellingOnDisk) {
  for (const char* spelling : {"PUBKEYS.KEY", "Pubkeys.key"}) {
    SCOPED_TRACE(spelling);
    std::filesystem::remove_all(KeyFolder());
    ASSERT_TRUE(std::filesystem::create_directories(KeyFolder()));
    ASSERT_EQ(ImportBuiltInKeyToFile(nullptr, 17, JoinPath(KeyFolder(), "pubkeys.key")), "");
    std::filesystem::rename(JoinPath(KeyFolder(), "pubkeys.key"), JoinPath(KeyFolder(), spelling));
    Open();
    Generate("Secret-1", "Secret-1");
    EXPECT_EQ(Text(1112), LoadResString(201));
    std::vector<std::string> stores;
    for (const auto& entry : std::filesystem::directory_iterator(KeyFolder())) {
      const std::string name = entry.path().filename().string();
      if (strcasecmp(name.c_str(), "pubkeys.key") == 0) stores.push_back(name);
    }
    EXPECT_EQ(stores, std::vector<std::string>{spelling});
    EXPECT_TRUE(InStore(KeyFolder(), 90000017, spelling)) << "the key the store held";
    EXPECT_TRUE(InStore(KeyFolder(), kSerial, spelling));
    for (uint32_t serial : kNetworkSerials) EXPECT_TRUE(InStore(KeyFolder(), serial, spelling)) << serial;
    dialog_->DestroyWindow();
  }
}

TEST_F(CompactTest, LinkedKeysAreBoundToThisComputer) {
  ScopedIdentityCollector identity([](char* out, int size) {
    return std::snprintf(out, static_cast<size_t>(size), "%s", "DISK-1 CPU-1 VOLUME-1");
  });
  Open();
  ASSERT_TRUE(UserClick(Item(1117)));
  Generate("Secret-1", "Secret-1");
  const std::string secretKey = JoinPath(KeyFolder(), "secret.key");
  EXPECT_EQ(ReadWholeFile(secretKey).bytes.rfind("HARDANCHOR\n", 0), 0u);
  KeyHardAnchor anchor(false);
  KeyHandle secret{};
  EXPECT_EQ(anchor.OpenSecretKeyFile(RsarefEngine, secretKey.c_str(), "Secret-1", &secret), 0);
  (void)CloseKey(&secret);
}

TEST_F(CompactTest, ANetworkKeyThatCannotBeImportedIsReportedAndTheKeysStay) {
  // A deployment whose entry 10 is no key document.
  const std::string deployment = dir.file("deployment.strings");
  WriteFileBytes(deployment, "10 \"not a key\"\n");
  setenv("TROVAX_DEPLOYMENT", deployment.c_str(), 1);
  (void)ReloadDeploymentData();
  Open();
  ui.AnswerBox("could not all be added to pubkeys.key:\nError when loading public key!", IDOK);
  Generate("Secret-1", "Secret-1");
  unsetenv("TROVAX_DEPLOYMENT");
  (void)ReloadDeploymentData();

  EXPECT_TRUE(InStore(KeyFolder(), 90000002));
  EXPECT_FALSE(InStore(KeyFolder(), 90000010));
  EXPECT_TRUE(InStore(KeyFolder(), 90000016));
  EXPECT_EQ(Text(1112), LoadResString(201));  // the keys themselves were made
  EXPECT_TRUE(KeyPathValue());
}

TEST_F(CompactTest, AKeyFolderThatCannotBeMadeStopsTheAction) {
  WriteFileBytes(KeyFolder(), "a file where the folder should be");
  Open();
  ui.AnswerBox("Failed to create", IDOK);
  Generate("Secret-1", "Secret-1");
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Information");
  EXPECT_EQ(ReadWholeFile(KeyFolder()).bytes, "a file where the folder should be");
  EXPECT_FALSE(KeyPathValue());
  EXPECT_TRUE(launched.empty());
}

TEST_F(CompactTest, AFailedGenerationIsShownAndTheDialogStaysForAnotherTry) {
  Config::Instance()->keySize = 4096;  // more than the library makes
  Open();
  ui.AnswerBox("Generation of new keys is not possible!", IDOK);
  Generate("Secret-1", "Secret-1");
  EXPECT_TRUE(Item(1115)->enabled);
  EXPECT_TRUE(Item(1110)->enabled);
  EXPECT_FALSE(PathExists(JoinPath(KeyFolder(), "secret.key")));
  EXPECT_FALSE(KeyPathValue());
}

TEST_F(CompactTest, APhraseWindows1251CannotHoldIsRefused) {
  Open();
  ui.AnswerBox("cannot be used in it", IDOK);
  Generate("Secret-中-1", "Secret-中-1");
  EXPECT_FALSE(PathExists(JoinPath(KeyFolder(), "secret.key")));
}

TEST_F(CompactTest, ATokenThatIsNoLongerListedTouchesNothing) {
  LightTrovax& d = Open();
  d.m_destination.AddString("[0] Gone");
  d.m_destination.SetCurSel(1);
  d.OnDestinationChanged();
  ui.AnswerBox("Insert Token!", IDOK);
  Generate("1234", "");
  EXPECT_FALSE(PathExists(JoinPath(KeyFolder(), "Public.iks")));
}

TEST_F(CompactTest, TheBaseFolderIsHomeThenDocumentsThenLocalData) {
  const std::string documents = dir.file("docs/made");
  const std::string data = dir.file("data");
  std::filesystem::create_directories(data);
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  EXPECT_EQ(CompactBaseFolder(), home.str());
  setenv("HOME", dir.file("no-such-home").c_str(), 1);
  EXPECT_EQ(CompactBaseFolder(), documents);
  EXPECT_TRUE(IsDirectory(documents));  // made when missing
  setenv("XDG_DOCUMENTS_DIR", "relative/docs", 1);
  EXPECT_EQ(CompactBaseFolder(), data);
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(CompactBaseFolder(), std::nullopt);

  // Without one the action ends with its box.
  Open();
  ui.AnswerBox("Failed to create folder for key.", IDOK);
  Generate("Secret-1", "Secret-1");
  EXPECT_EQ(ui.Boxes().back().caption, "Information");
  unsetenv("XDG_DOCUMENTS_DIR");
}

// --- The countdown ---------------------------------------------------------------------

TEST_F(CompactTest, AfterSuccessTheExitButtonCountsDownAndTheDialogEnds) {
  LightTrovax d;
  std::vector<std::string> seen;
  ui.OnModal([&](CWnd&) {
    dialog_.reset();
    ASSERT_TRUE(UserType(d.m_hWnd->Child(1110), "Secret-1"));
    ASSERT_TRUE(UserType(d.m_hWnd->Child(1006), "Secret-1"));
    ASSERT_TRUE(UserClick(d.m_hWnd->Child(1115)));
    seen.push_back(d.GetDlgItemText(1119));
  });
  for (int tick = 0; tick < 5; ++tick) {
    ui.OnModal([&](CWnd&) {
      AdvanceTimers(1000);
      seen.push_back(d.GetDlgItemText(1119));
    });
  }
  ui.OnModal([&](CWnd&) { AdvanceTimers(1000); });  // the sixth tick quits
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Exit", "Exit (5)", "Exit (4)", "Exit (3)", "Exit (2)", "Exit (1)"}));
  EXPECT_EQ(ExitCountdown, 0);
}

TEST_F(CompactTest, TheCountdownTimerGoesWithTheDialog) {
  Open();
  Generate("Secret-1", "Secret-1");
  HWND w = dialog_->m_hWnd;
  dialog_->DestroyWindow();
  EXPECT_FALSE(KillWindowTimer(w, 1));
  AdvanceTimers(10000);
  EXPECT_EQ(ExitCountdown, 6);
}

}  // namespace
