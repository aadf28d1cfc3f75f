// The fixture of the key-set commit's tests: a key folder with an old set of five files,
// a commit of a new set of three over it (two of the old files made obsolete), run with a
// file-failure plan in force or in a child process that a kill ends at a step, and what
// the tests read the folder with.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/helpers/key_folder_staging.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/app/ended_step.h"
#include "tests/app/step_names.h"
#include "tests/support/temp_dir.h"

using Files = std::map<std::string, std::string>;

inline const Files kOldSet = {{"secret.key", "old secret"},   {"Public.iks", "old public"}, {"pubkeys.key", "old store"},
                       {"private.key", "old private"}, {"random.bin", "old random"}};
inline const Files kNewSet = {{"secret.key", "new secret"}, {"Public.iks", "new public"}, {"pubkeys.key", "new store"}};
inline const std::vector<std::string> kNames = {"pubkeys.key", "Public.iks", "secret.key"};
inline const std::vector<std::string> kObsolete = {"private.key", "random.bin"};
inline const std::vector<std::string> kAllNames = {"pubkeys.key", "Public.iks", "secret.key", "private.key", "random.bin"};
// How the recovery names the files of a commit of kNames over kOldSet: the new ones, and
// the files it removes.
inline const char* const kCommitted = "pubkeys.key, Public.iks, secret.key";
inline const char* const kRemoved = "private.key, random.bin";

// The box of a recovery that undid (442) or finished (443) a commit of kNames over kOldSet
// in `folder`.
inline std::string CommitPutRight(unsigned id, const std::string& folder) {
  return FormatText(LoadResString(id).c_str(), folder.c_str(), kCommitted) + "\n" +
         FormatText(LoadResString(id == 443 ? 578 : 579).c_str(), kRemoved);
}

// The folder's files and their bytes; a staging folder shows as "<staging>", unless
// `asNamed`.
inline Files Contents(const std::string& folder, bool asNamed = false) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (!asNamed && name.rfind(".trovax-new-", 0) == 0) name = "<staging>";
    std::error_code error;  // a link that leads round in a loop is no file
    files[name] = entry.is_regular_file(error) ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

// Whether `text` is message `id` filled in: every piece of the message between its
// conversions stands in it, in order.
inline bool Says(const std::string& text, unsigned id) {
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

// The mark of a staging folder of ours, as it stands on disk: a later version must know
// the staging folders this one leaves.
inline std::string MarkText(const std::string& folderName) { return "trovax staging folder\n" + folderName + "\n"; }

// A staging folder as a run makes it: the folder, and in it its mark, a file of the
// folder's own name.
inline void MakeStaging(const std::string& path) {
  std::filesystem::create_directory(path);
  const std::string name = std::filesystem::path(path).filename().string();
  WriteFileBytes(path + "/" + name, MarkText(name));
}

class KeyFolderStagingTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFailurePlan(std::nullopt); }

  void PutOldSet() {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const auto& [name, bytes] : kOldSet) WriteFileBytes(folder_ + "/" + name, bytes);
  }
  // A commit of the new set over the old one, with `plan` in force while it runs. The
  // step the plan failed first, or acted before, stays named in planStep_.
  FileResult Replace(std::optional<FileFailurePlan> plan = std::nullopt) {
    KeyFolderStaging staging(folder_);
    if (staging.Ready()) {
      for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    }
    const KeyFolderLook look(folder_, kAllNames);
    SetFileFailurePlan(plan);
    FileResult result = staging.Commit(kNames, kObsolete, look);
    planStep_ = StepNamed(FileFailureStep(), folder_);
    SetFileFailurePlan(std::nullopt);
    return result;
  }
  // File step `step` of a commit over the old set, named; "none" past the last step. The
  // commit takes every step and leaves the new set.
  std::string NameOfStep(long long step) {
    PutOldSet();
    (void)Replace(FileFailurePlan{.failAtStep = step, .beforeStep = [] {}});
    return planStep_;
  }

  // Replace() over the old set in a child process that a kill ends at file step `step`;
  // `ended` is false when it got past its last step and ended by itself.
  void EndReplaceAtStep(long long step, bool* ended) {
    PutOldSet();
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Replace(FileFailurePlan{.failAtStep = step, .endsProcess = true}) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    *ended = WEXITSTATUS(status) != 0;
    if (*ended) {
      ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
    }
  }

  // A token road's trial of "Public.iks" on the folder as it is, in a child process that
  // a kill ends at file step `step`: the child's exit status (kSeamEndedProcess when it
  // was ended there, -1 when it cannot be told). No destructor runs: the process ends as
  // a killed one would, also after the trial.
  int EndTrialAtStep(long long step) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      KeyFolderStaging staging(folder_);
      const KeyFolderLook look(folder_, kAllNames);
      SetFileFailurePlan(FileFailurePlan{.failAtStep = step, .endsProcess = true});
      _exit(staging.TryMovingAside({"Public.iks"}, look) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  ForcedUiLanguage english_{UiLanguage::English};
  TempDir dir_;
  std::string folder_ = dir_.file("keys");
  std::string planStep_;
};

// The file steps of a commit of kNames over kOldSet, in their order, after the look at
// the folder for what changed since the run's look ("read ."): the record's, the old
// files' moves aside, the new files' moves in, and last the look for other spellings and
// the folder's sync.
inline const std::vector<std::string> kRecordSteps = {
    "open ./<staging>/.commit",  "write ./<staging>/.commit",  "sync ./<staging>/.commit",
    "close ./<staging>/.commit", "rename ./<staging>/.commit", "folder sync ./<staging>/.commit"};
inline const std::vector<std::string> kMovesAside = {
    "rename ./<staging>/pubkeys.key.kept", "rename ./<staging>/Public.iks.kept", "rename ./<staging>/secret.key.kept",
    "rename ./<staging>/private.key.kept", "rename ./<staging>/random.bin.kept"};
inline const std::vector<std::string> kMovesIn = {"rename ./pubkeys.key", "rename ./Public.iks", "rename ./secret.key"};
inline const std::vector<std::string> kLastSteps = {"read .", "folder sync ."};

// The lists of steps `parts`, one after another.
inline std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `op` in a child process that a kill ends at its removal step `step` (the removals of a
// staging folder and its files); the step it was ended at, named, or "none" when it got
// past its last removal and ended by itself.
inline std::string EndAtRemovalStep(long long step, const std::string& folder, const std::function<void()>& op) {
  const EndedStep end = EndAtStep({.failAtStep = step, .onlyStep = FileStep::Remove}, folder, op);
  if (end.status == 0) return "none";
  return end.Ended() ? end.named : "not ended by a kill";
}

// `op` ended by a kill at each of its removals in turn (EndAtRemovalStep), `before`
// setting the folder up each time, and `check` holding what the kill left against the
// next run, the removal it fell on named. The removals the kills fell on, in their order;
// a failure where `op` never got past its last removal.
inline std::vector<std::string> EndAtEveryRemoval(const std::string& folder, const std::function<void()>& before,
                                                  const std::function<void()>& op,
                                                  const std::function<void(const std::string& endedAt)>& check) {
  std::vector<std::string> removals;
  for (long long step = 1; step < 50; ++step) {
    SCOPED_TRACE(step);
    before();
    const std::string endedAt = EndAtRemovalStep(step, folder, op);
    if (endedAt == "none") return removals;
    removals.push_back(endedAt);
    SCOPED_TRACE(endedAt);
    check(endedAt);
    if (::testing::Test::HasFailure()) return removals;
  }
  ADD_FAILURE() << "the removals never ended";
  return removals;
}

// The one staging folder in `folder`; empty when there is none.
inline std::string StagingIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) return entry.path().string();
  }
  return {};
}

// The record of a commit, rewritten as an earlier version wrote it: each new file with
// its identity on disk (device and inode, where it is now) in place of its size and
// bytes, or with nothing at all.
inline void RewriteAsEarlierRecord(const std::string& folder, const std::string& staging, bool identities) {
  const std::string record = staging + "/.commit";
  std::string text = ReadFileBytes(record), old;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("new\t", 0) == 0) {
      const size_t place = line.find('\t', 4);
      const std::string name = line.substr(4, place - 4);
      line = line.substr(0, line.find('\t', place + 1));
      if (identities) {
        struct stat st {};
        if (::lstat((staging + "/" + name).c_str(), &st) != 0) ::lstat((folder + "/" + name).c_str(), &st);
        line += "\t" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      }
    }
    old += line + "\n";
  }
  WriteFileBytes(record, old);
}

