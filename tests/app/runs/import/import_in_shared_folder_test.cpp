// "Import" in a key folder that other runs have touched: one killed while it replaced
// the key set, one killed while it wrote the store, one still at work there, and a store
// that is a link to a shared file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/files/files.h"
#include "signature/keys/key_operations.h"
#include "tests/app/other_run.h"
#include "tests/app/runs/import/import_fixture.h"

namespace {

namespace fs = std::filesystem;

class ImportInSharedFolderTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    WriteSecretKey(false);
    WriteFileBytes(store, PublicKeyDocument(Keys().otherPeer));
    peerFile = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  }

  // Clicks "Import" of the peer's key with the participant's phrase, the boxes answered
  // in turn, each of which must contain its text; the box texts.
  std::vector<std::string> Import(const std::vector<std::string>& boxes) {
    const size_t before = ui.Boxes().size();
    RunImportPage([&](CMyPropertySheet& sheet) {
      for (const std::string& box : boxes) ui.AnswerBox(box, IDOK);
      ClickImport(sheet, kPhrase, folder, peerFile);
    });
    std::vector<std::string> texts;
    for (size_t i = before; i < ui.Boxes().size(); ++i) texts.push_back(ui.Boxes()[i].text);
    return texts;
  }

  std::string peerFile;
};

TEST_F(ImportInSharedFolderTest, AKilledReplacementIsRolledBackBeforeTheImportWhichThenStays) {
  const std::string oldStore = ReadFileBytes(store);
  // A run replacing the key set is killed with "pubkeys.key" moved aside: its look at the
  // folder, the record's six steps, then the first file aside, and it ends at the second.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeyFolderStaging staging(folder);
    for (const char* name : {"pubkeys.key", "secret.key"}) WriteFileBytes(staging.File(name), "new set");
    const KeyFolderLook look(folder, {"pubkeys.key", "secret.key"});
    SetFileFailurePlan(FileFailurePlan{.failAtStep = 9, .endsProcess = true});
    _exit(staging.Commit({"pubkeys.key", "secret.key"}, {}, look) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
  ASSERT_FALSE(fs::exists(store)) << "the store is aside when the run ends";

  std::vector<std::string> boxes = Import({"That step was undone", "successfully imported"});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], FormatText(LoadResString(442).c_str(), folder.c_str(), "pubkeys.key, secret.key"));
  // The store the folder held, with the imported key added to it.
  const std::string now = ReadFileBytes(store);
  EXPECT_EQ(now.rfind(oldStore, 0), 0u);
  EXPECT_EQ(DocumentsWithSerial(now, 2002), 1);
  EXPECT_EQ(DocumentsWithSerial(now, 3003), 1);

  // Nothing is left that a later run would put back over the import.
  KeyFolderRecovery recovery = RecoverKeyFolder(folder);
  EXPECT_TRUE(recovery.ok);
  EXPECT_EQ(recovery.message, "");
  EXPECT_EQ(ReadFileBytes(store), now);
}

// Another run at work in the key folder, or in the folder of a store that several key
// folders share through links, keeps the import out until it ends.
TEST_F(ImportInSharedFolderTest, AnotherRunAtWorkInTheFolderKeepsTheImportOut) {
  const std::string shared = dir.file("shared");
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "the folder the store's link names" : "the key folder");
    const std::string held = linked ? shared : folder;
    if (linked) {
      fs::create_directories(shared);
      fs::rename(store, shared + "/pubkeys.key");
      fs::create_symlink(shared + "/pubkeys.key", store);
    }
    WriteFileBytes(store, PublicKeyDocument(Keys().otherPeer));
    const std::string before = ReadFileBytes(store);
    {
      OtherRun other(held);
      ASSERT_TRUE(other.Held());
      std::vector<std::string> boxes = Import({"Another run of the program"});
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], FormatText(LoadResString(465).c_str(), held.c_str()));
      EXPECT_EQ(ReadFileBytes(store), before);
      EXPECT_EQ(fs::is_symlink(store), linked);
    }
    ASSERT_EQ(Import({"successfully imported"}).size(), 1u);
    EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
    EXPECT_EQ(fs::is_symlink(store), linked);
  }
}

// The import keeps the folder's lock to its very end: the store is written while its last
// box is up, yet no other run may start there before the user has answered it.
TEST_F(ImportInSharedFolderTest, TheFolderStaysLockedUntilTheConfirmationIsAnswered) {
  std::vector<bool> othersGotIt;
  ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
    EXPECT_NE(box.text.find("successfully imported"), std::string::npos) << box.text;
    othersGotIt.push_back(OtherRun(folder).Held());
    return IDOK;
  });
  RunImportPage([&](CMyPropertySheet& sheet) { ClickImport(sheet, kPhrase, folder, peerFile); });
  ui.AnswerBoxesBy({});
  EXPECT_EQ(othersGotIt, std::vector<bool>{false});
  EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
  EXPECT_TRUE(OtherRun(folder).Held()) << "the import let the folder go when it ended";
}

// A run killed while it wrote the store left the writer's temporary file beside it (beside
// the file a link names); the import writes the store under the folder's lock, so that
// file is abandoned and goes. Names that merely look alike are the user's and stay.
TEST_F(ImportInSharedFolderTest, TheStoresAbandonedTemporaryGoesAndLookAlikesStay) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked store" : "plain store");
    const std::string home = linked ? dir.file("shared") : folder;
    if (linked) {
      fs::create_directories(home);
      fs::rename(store, home + "/pubkeys.key");
      fs::create_symlink(home + "/pubkeys.key", store);
    }
    const std::string abandoned = home + "/.pubkeys.key.tmp-a1B2c3";
    WriteFileBytes(abandoned, "cut short");
    const std::map<std::string, std::string> mine = {
        {".notes.tmp-backup", "notes"},
        {".pubkeys.key.tmp-1", "too short a tail"},
        {".secret.key.tmp-a1B2c3", "another file's"},
    };
    for (const auto& [name, bytes] : mine) WriteFileBytes(home + "/" + name, bytes);
    const std::string link = home + "/.pubkeys.key.tmp-ZZZZZZ";
    fs::create_symlink("../elsewhere", link);

    ASSERT_EQ(Import({"successfully imported"}).size(), 1u);
    EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(home + "/pubkeys.key"), 2002), 1);
    EXPECT_EQ(fs::is_symlink(store), linked);
    EXPECT_FALSE(fs::exists(fs::symlink_status(abandoned)));
    for (const auto& [name, bytes] : mine) EXPECT_EQ(ReadFileBytes(home + "/" + name), bytes) << name;
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../elsewhere");
  }
}

TEST_F(ImportInSharedFolderTest, AStoreThatIsALinkStaysALink) {
  // Several key folders share one store.
  const std::string shared = dir.file("shared/pubkeys.key");
  fs::create_directories(dir.file("shared"));
  fs::rename(store, shared);
  fs::create_symlink(shared, store);
  ASSERT_EQ(Import({"successfully imported"}).size(), 1u);
  EXPECT_TRUE(fs::is_symlink(store));
  EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(shared), 2002), 1);
}

}  // namespace
