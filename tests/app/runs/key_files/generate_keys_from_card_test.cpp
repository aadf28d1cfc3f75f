// Key files from a key card: the three files appear together or not at all, and the
// keys a folder held before survive every failure on the way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/helpers/key_folder_staging.h"
#include "app/runs/generate_keys_from_card.h"
#include "binding/anchored_file.h"
#include "binding/key_hard_anchor.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPhrase = "Str0ng!phrase";

// Builds the card text with MakeKeyCard in a 512-byte buffer; a length of zero or less yields an
// empty string rather than a negative-length construction.
std::string Card(const char* userId, uint32_t serial) {
  char card[512];
  int length = MakeKeyCard(card, sizeof card, userId, serial);
  return std::string(card, length > 0 ? length : 0);
}

// Maps each top-level name to its bytes, with subfolders as "<dir>", so comparing two maps checks
// names and contents together; a leftover staging folder shows up as an extra "<dir>" entry.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

// The run's look at a key folder.
KeyFolderLook LookAt(const std::string& folder) {
  // The five names the run looks at; the replacing test shows that private.key and random.bin,
  // though listed, are gone after a new generation.
  return KeyFolderLook(folder, {"secret.key", "Public.iks", "pubkeys.key", "private.key", "random.bin"});
}

class GenerateKeysFromCardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(CryptoLibInit(), 0); }
  // Both handles are closed before CryptoLibDone, while the library is still initialised.
  void TearDown() override {
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    CryptoLibDone();
  }

  // Closing the handles first lets the same fixture handles be reused across calls, including the
  // repeated calls in the failure loop.
  bool Generate(const std::string& card, bool link, bool replacing) {
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    return GenerateKeysFromCard(&secret, &pub, card, kPhrase, LookAt(dir.str()), link, 1024, replacing, &result,
                                &error);
  }

  // An earlier run's keys, as the folder holds them.
  void MakeOldKeys() {
    // The old keys are unbound; private.key and random.bin are then added by hand, and the
    // snapshot in `old` is what every failure test compares against.
    ASSERT_TRUE(Generate(Card("OLDUSER", 11111111), false, false)) << error;
    WriteFileBytes(dir.file("private.key"), "old private key");
    WriteFileBytes(dir.file("random.bin"), std::string(408, 'r'));
    old = FolderContents(dir.str());
  }

  TempDir dir;
  KeyHandle secret{};
  KeyHandle pub{};
  int result = 0;
  std::string error;
  std::map<std::string, std::string> old;
};

TEST_F(GenerateKeysFromCardTest, WritesTheThreeFilesThatOpenWithThePhraseOnly) {
  // Each mode gets its own fresh folder and closes the fixture handles at the end of the pass, so
  // the bound pass starts as clean as the plain one.
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "bound" : "plain");
    TempDir folder;
    ASSERT_TRUE(GenerateKeysFromCard(&secret, &pub, Card("ALICE", 12345678), kPhrase, LookAt(folder.str()), link, 1024,
                                     false, &result, &error))
        << error;
    EXPECT_GT(result, 0);
    auto files = FolderContents(folder.str());
    ASSERT_EQ(files.size(), 3u) << "no staging folder may stay behind";
    EXPECT_EQ(files.count("secret.key") + files.count("Public.iks") + files.count("pubkeys.key"), 3u);
    // rfind with position 0 is a prefix test: only the bound file starts with the anchor header.
    EXPECT_EQ(files["secret.key"].rfind(kAnchorHeader, 0) == 0, link);
    // Masking with perms::all drops any special bits, so the file must be exactly owner read and
    // write.
    EXPECT_EQ(fs::status(folder.file("secret.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    KeyHardAnchor anchor(link);
    KeyHandle opened{};
    EXPECT_EQ(anchor.OpenSecretKeyFile(0, folder.file("secret.key").c_str(), kPhrase, &opened), 0);
    EXPECT_EQ(opened.serial, 12345678u);
    KeyHandle fromPublic{};
    // Public.iks is opened with serial 0, while the store pubkeys.key is opened by the card's
    // serial.
    EXPECT_EQ(OpenPublicKeyFromFile(0, folder.file("Public.iks").c_str(), 0, &fromPublic, &pub), 0);
    KeyHandle fromStore{};
    EXPECT_EQ(OpenPublicKeyFromFile(0, folder.file("pubkeys.key").c_str(), 12345678, &fromStore, &pub), 0);
    EXPECT_STREQ(fromStore.userId, "ALICE");
    for (KeyHandle* h : {&opened, &fromPublic, &fromStore}) (void)CloseKey(h);

    KeyHandle wrong{};
    EXPECT_EQ(anchor.OpenSecretKeyFile(0, folder.file("secret.key").c_str(), "Other!phrase1", &wrong), ERR_WRONG_PHRASE);
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
  }
}

TEST_F(GenerateKeysFromCardTest, ReplacingPutsTheNewKeysInPlaceAndDropsTheOldExtras) {
  MakeOldKeys();
  ASSERT_TRUE(Generate(Card("NEWUSER", 22222222), false, true)) << error;
  auto now = FolderContents(dir.str());
  // Three files means the old private.key and random.bin were removed, not left beside the new
  // keys.
  EXPECT_EQ(now.size(), 3u);
  EXPECT_NE(now["secret.key"], old["secret.key"]);
  EXPECT_NE(now["pubkeys.key"], old["pubkeys.key"]);
  KeyHandle store{};
  EXPECT_EQ(OpenPublicKeyFromFile(0, dir.file("pubkeys.key").c_str(), 22222222, &store, nullptr), 0);
  (void)CloseKey(&store);
}

TEST_F(GenerateKeysFromCardTest, ABadCardLeavesTheOldKeysAndSaysSo) {
  MakeOldKeys();
  std::string card = Card("NEWUSER", 22222222);
  card[card.find("NEWUSER")] = 'M';  // the CRC line no longer matches
  EXPECT_FALSE(Generate(card, false, true));
  EXPECT_EQ(result, ERR_BAD_KEY_CARD);
  EXPECT_NE(error.find("Generation of new keys is not possible!"), std::string::npos);
  EXPECT_NE(error.find("modified (corrupt)"), std::string::npos);
  EXPECT_EQ(FolderContents(dir.str()), old);
}

// Fails the k-th file step for k = 1, 2, ... until a run never reaches step k; that run must
// succeed, and every earlier step has then been failed once.
TEST_F(GenerateKeysFromCardTest, AFailureAtEveryFileStepLeavesTheOldKeysByteIdentical) {
  MakeOldKeys();
  long long step = 1;
  for (; step < 100; ++step) {
    SCOPED_TRACE(step);
    bool succeeded = false;
    {
      FileFailureSeam seam({.failAtStep = step});
      succeeded = Generate(Card("NEWUSER", 22222222), true, true);
      // The seam is still in scope here, so Triggered reports on this run only.
      if (!seam.Triggered()) {
        EXPECT_TRUE(succeeded) << error;
        break;
      }
    }
    if (succeeded) {
      // The step that failed opened a store that is not there (the new "Public.iks" or
      // "pubkeys.key"), which reads as an empty one: the new keys are whole. Put the old
      // ones back for the next step.
      KeyHardAnchor anchor(true);
      KeyHandle opened{};
      EXPECT_EQ(anchor.OpenSecretKeyFile(0, dir.file("secret.key").c_str(), kPhrase, &opened), 0);
      EXPECT_EQ(opened.serial, 22222222u);
      (void)CloseKey(&opened);
      // Rebuilds the folder byte for byte from the snapshot, so the next step starts from the same
      // old keys.
      fs::remove_all(dir.str());
      fs::create_directories(dir.str());
      for (auto& [name, bytes] : old) WriteFileBytes(dir.file(name), bytes);
      continue;
    }
    EXPECT_FALSE(error.empty());
    // ASSERT stops at the first step that changes the folder, so the trace names that step.
    ASSERT_EQ(FolderContents(dir.str()), old);
  }
  // Reaching 100 means every step up to 99 was hit and the run never completed.
  ASSERT_LT(step, 100) << "the generation never finished";
}

// The message names the folder and says why the staging folder could not be made there.
TEST_F(GenerateKeysFromCardTest, AFolderThatCannotHoldTheStagingFolderFailsBeforeWritingAndSaysWhy) {
  struct Case {
    const char* name;
    bool exists;  // false: the folder is not there; true: it is there but takes nothing new
    int reason;   // the error number whose text follows the folder
  } cases[] = {
      {"missing", false, ENOENT},
      {"takes nothing new", true, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.file(c.name);
    std::optional<ImmutableFolder> full;
    if (c.exists) {
      fs::create_directories(folder);
      WriteFileBytes(folder + "/secret.key", "old secret key");
      // If the flag cannot be set, GTEST_SKIP ends the whole test, including any case after this
      // one.
      if (!full.emplace(folder).Set()) GTEST_SKIP() << "the immutable flag cannot be set here";
    }
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    EXPECT_FALSE(GenerateKeysFromCard(&secret, &pub, Card("ALICE", 1), kPhrase, LookAt(folder), false, 1024, false,
                                      &result, &error));
    // The staging folder cannot be made, so the run fails with result 0 rather than a key-card
    // error code.
    EXPECT_EQ(result, 0);
    // The message must start with resource text 185, the folder and a newline; the system's text
    // for the reason is searched only after that head.
    const std::string head = LoadResString(185) + folder + "\n";
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    EXPECT_NE(error.find(std::strerror(c.reason), head.size()), std::string::npos) << error;
    // The ImmutableFolder is dropped before the contents are read.
    full.reset();
    if (c.exists) {
      EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"secret.key", "old secret key"}}));
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
  }
}

TEST(KeyFolderStaging, CommitNeedsEveryFileAndTheStagingFolderGoesAway) {
  TempDir dir;
  WriteFileBytes(dir.file("secret.key"), "old");
  std::string staged;
  {
    // The staging object is scoped so that its destruction, not Commit, is what removes the
    // staging folder.
    KeyFolderStaging staging(dir.str());
    ASSERT_TRUE(staging.Ready()) << staging.Error();
    // An empty name gives the staging folder's own path, kept so that its absence can be checked
    // after the scope ends.
    staged = staging.File("");
    WriteFileBytes(staging.File("secret.key"), "new");
    // Public.iks was never staged, so Commit must refuse and leave the old secret.key in place.
    FileResult missing = staging.Commit({"secret.key", "Public.iks"}, {}, LookAt(dir.str()));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(ReadFileBytes(dir.file("secret.key")), "old");
  }
  EXPECT_FALSE(fs::exists(staged));
  // One entry means only the old secret.key is left: nothing was committed and no staging folder
  // remains.
  EXPECT_EQ(FolderContents(dir.str()).size(), 1u);
}

}  // namespace
