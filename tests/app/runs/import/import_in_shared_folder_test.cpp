// "Import" in a key folder that other runs have touched: one killed while it replaced
// the key set, one still at work there, and a store that is a link to a shared file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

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
  // A run replacing the key set is killed with "pubkeys.key" moved aside: the record's
  // six steps, then the first file aside, and it ends at the second.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeyFolderStaging staging(folder);
    for (const char* name : {"pubkeys.key", "secret.key"}) WriteFileBytes(staging.File(name), "new set");
    SetFileFailurePlan(FileFailurePlan{.failAtStep = 8, .endsProcess = true});
    _exit(staging.Commit({"pubkeys.key", "secret.key"}, {}) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
  ASSERT_FALSE(fs::exists(store)) << "the store is aside when the run ends";

  std::vector<std::string> boxes = Import({"were put back", "successfully imported"});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], FormatText(LoadResString(442).c_str(), folder.c_str()));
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

TEST_F(ImportInSharedFolderTest, AnotherRunAtWorkInTheFolderKeepsTheImportOut) {
  const std::string before = ReadFileBytes(store);
  {
    OtherRun other(folder);
    ASSERT_TRUE(other.Held());
    std::vector<std::string> boxes = Import({"Another run of the program"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], FormatText(LoadResString(465).c_str(), folder.c_str()));
    EXPECT_EQ(ReadFileBytes(store), before);
  }
  ASSERT_EQ(Import({"successfully imported"}).size(), 1u);
  EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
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
