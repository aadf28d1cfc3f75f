// The commit that replaces a key set as one, and the recovery of a commit that a killed
// run left: every step fails in turn, the moves back fail too, and the process ends at
// every step. The folder then holds the whole old set or the whole new one, and the
// next run's recovery never leaves a mix or a staging folder behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const Files kOldSet = {{"secret.key", "old secret"},   {"Public.iks", "old public"}, {"pubkeys.key", "old store"},
                       {"private.key", "old private"}, {"random.bin", "old random"}};
const Files kNewSet = {{"secret.key", "new secret"}, {"Public.iks", "new public"}, {"pubkeys.key", "new store"}};
const std::vector<std::string> kNames = {"pubkeys.key", "Public.iks", "secret.key"};
const std::vector<std::string> kObsolete = {"private.key", "random.bin"};

// The folder's files and their bytes; a staging folder shows as "<staging>".
Files Contents(const std::string& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".trovax-new-", 0) == 0) name = "<staging>";
    files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

// Whether `text` is message `id` filled in: every piece of the message between its
// conversions stands in it, in order.
bool Says(const std::string& text, unsigned id) {
  std::string message = LoadResString(id);
  size_t at = 0, from = 0;
  for (;;) {
    size_t conversion = message.find("%s", from);
    std::string piece = message.substr(from, conversion == std::string::npos ? conversion : conversion - from);
    at = text.find(piece, at);
    if (at == std::string::npos || (from == 0 && at != 0)) return false;
    at += piece.size();
    if (conversion == std::string::npos) return true;
    from = conversion + 2;
  }
}

class KeyFolderStagingTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFailurePlan(std::nullopt); }

  void PutOldSet() {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& [name, bytes] : kOldSet) WriteFileBytes(folder_ + "/" + name, bytes);
  }
  // A commit of the new set over the old one, with `plan` in force while it runs.
  FileResult Replace(std::optional<FileFailurePlan> plan = std::nullopt) {
    KeyFolderStaging staging(folder_);
    EXPECT_TRUE(staging.Ready()) << staging.Error();
    for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    SetFileFailurePlan(plan);
    FileResult result = staging.Commit(kNames, kObsolete);
    SetFileFailurePlan(std::nullopt);
    return result;
  }

  ForcedUiLanguage english_{UiLanguage::English};
  TempDir dir_;
  std::string folder_ = dir_.file("keys");
};

TEST_F(KeyFolderStagingTest, AFailureAtEveryStepKeepsTheOldSetAndSaysSo) {
  long long steps = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step});
    if (result) {
      EXPECT_EQ(Contents(folder_), kNewSet) << "the obsolete files went, no staging folder stays";
      break;
    }
    ++steps;
    EXPECT_TRUE(Says(result.error, 440)) << result.error;
    EXPECT_NE(result.error.find(": "), std::string::npos) << "the reason follows: " << result.error;
    ASSERT_EQ(Contents(folder_), kOldSet);
  }
  // The record (open, write, sync, close, rename, folder sync), five files aside, three
  // in, the folder's sync.
  EXPECT_EQ(steps, 15);
}

TEST_F(KeyFolderStagingTest, WhenTheMovesBackFailTooTheNextRunPutsOneWholeSetInPlace) {
  int notMovedBack = 0, finished = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step, .keepsFailing = true});
    if (result) break;
    if (Says(result.error, 441)) {
      ++notMovedBack;
      // The staging folder stays, with the record of what went where.
      EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
    } else {
      EXPECT_TRUE(Says(result.error, 440)) << result.error;
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    if (Contents(folder_) == kNewSet) {
      ++finished;
      EXPECT_TRUE(Says(recovery.message, 443)) << recovery.message;
    } else {
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
  }
  EXPECT_EQ(notMovedBack, 9) << "a failure at each move and at the folder's sync";
  EXPECT_EQ(finished, 1) << "only the sync failed with every new file in place";
}

TEST_F(KeyFolderStagingTest, ARunEndedAtEveryStepLeavesOneWholeSetAfterRecovery) {
  int rolledBack = 0, finished = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Replace(FileFailurePlan{.failAtStep = step, .endsProcess = true}) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(Contents(folder_), kNewSet);
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    const Files now = Contents(folder_);
    if (now == kNewSet) {
      ++finished;
      EXPECT_EQ(recovery.message, FormatText(LoadResString(443).c_str(), folder_.c_str()));
    } else {
      EXPECT_EQ(now, kOldSet);
      // Before the record was written nothing of the folder's own had moved.
      if (!recovery.message.empty()) ++rolledBack;
      if (!recovery.message.empty()) {
        EXPECT_EQ(recovery.message, FormatText(LoadResString(442).c_str(), folder_.c_str()));
      }
    }
  }
  EXPECT_EQ(rolledBack, 9) << "from the record on disk to the last move in";
  EXPECT_EQ(finished, 1) << "ended at the folder's sync, every new file in place";
}

TEST_F(KeyFolderStagingTest, RecoveryLeavesWhatIsNoCommitOfItsOwnAndStopsAtWhatItCannotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> leave;  // what a killed run left
    bool ok;
    Files after;  // the folder afterwards, its own files included
  } cases[] = {
      {"nothing", [](const std::string&) {}, true, kOldSet},
      {"a staging folder without its record",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-aaaaaa");
         WriteFileBytes(folder + "/.trovax-new-aaaaaa/secret.key", "new secret");
       },
       true, kOldSet},
      {"a damaged record",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-bbbbbb");
         WriteFileBytes(folder + "/.trovax-new-bbbbbb/.commit", "trovax key set commit\nnew\t../x\tsecret.key\n");
       },
       false, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"a link named like a staging folder",
       [](const std::string& folder) {
         fs::create_directory(folder + "/../elsewhere");
         WriteFileBytes(folder + "/../elsewhere/.commit", "trovax key set commit\n");
         fs::create_directory_symlink("../elsewhere", folder + "/.trovax-new-cccccc");
       },
       true, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    fs::remove_all(dir_.file("elsewhere"));
    c.leave(folder_);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_EQ(recovery.ok, c.ok) << recovery.message;
    EXPECT_EQ(recovery.message.empty(), c.ok) << recovery.message;
    if (!c.ok) {
      EXPECT_TRUE(Says(recovery.message, 444)) << recovery.message;
    }
    EXPECT_EQ(Contents(folder_), c.after);
  }
  EXPECT_TRUE(fs::exists(dir_.file("elsewhere/.commit"))) << "nothing behind the link was touched";
}

TEST_F(KeyFolderStagingTest, ARecoveryThatFailsKeepsEverythingForTheNextOne) {
  PutOldSet();
  // The commit stops with the moves back failing: two old files aside, nothing in yet.
  ASSERT_FALSE(Replace(FileFailurePlan{.failAtStep = 9, .keepsFailing = true}));
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    KeyFolderRecovery recovery;
    {
      FileFailureSeam seam({.failAtStep = step});
      recovery = RecoverKeyFolder(folder_);
      if (!seam.Triggered()) break;
    }
    EXPECT_FALSE(recovery.ok);
    EXPECT_TRUE(Says(recovery.message, 444)) << recovery.message;
    EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
  }
  EXPECT_EQ(Contents(folder_), kOldSet);
}

}  // namespace
