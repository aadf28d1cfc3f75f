#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/key_folder_record.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"

using namespace key_folder_record;

namespace {

namespace fs = std::filesystem;

enum : unsigned {
  kTextRolledBack = 442,
  kTextFinished = 443,
  kTextRecoveryFailed = 444,
  kTextNotSearched = 468,
  kTextRecordDamaged = 520,
  kTextTrialPutBack = 531,
  kTextStagingStays = 534,
  kTextTrialNotPutBack = 535,
  kTextNewFileReplaced = 538,
};

std::string Text(unsigned id) { return LoadResString(id); }

// The names of the files a commit replaced or made, for the user.
std::string TargetsOf(const CommitRecord& record) {
  std::vector<std::string> names;
  for (const std::vector<Move>* moves : {&record.added, &record.kept}) {
    for (const Move& m : *moves) {
      if (std::find(names.begin(), names.end(), m.target) == names.end()) names.push_back(m.target);
    }
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

KeyFolderRecovery RecoverKeyFolder(const std::string& keyFolder) {
  KeyFolderRecovery result;
  const char* folder = keyFolder.c_str();
  auto stop = [&](std::string message) {
    result.ok = false;
    if (!result.message.empty()) result.message += "\n\n";
    result.message += message;
    result.lock = FolderLock();
    return std::move(result);
  };
  result.lock = FolderLock(keyFolder);
  if (!result.lock.Held()) return stop(result.lock.Error());

  std::vector<std::string> stagings;
  // The listing is a read of the folder, and a step of the file seam.
  std::error_code error(file_seam::Check(FileStep::Read, keyFolder), std::generic_category());
  for (fs::directory_iterator it = error ? fs::directory_iterator() : fs::directory_iterator(keyFolder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    const fs::file_type type = it->symlink_status(typeError).type();
    if (typeError == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
    if (typeError) {
      error = typeError;
      break;
    }
    // Only our own staging folders are recovery's: a link of that name, and every other
    // entry of the folder, whatever its name, is the user's.
    if (IsStagingName(name) && type == fs::file_type::directory) stagings.push_back(it->path().string());
  }
  if (error) return stop(FormatText(Text(kTextNotSearched).c_str(), folder, SystemErrorText(error.value()).c_str()));
  std::sort(stagings.begin(), stagings.end());
  auto tell = [&](const std::string& text) {
    if (!result.message.empty()) result.message += "\n\n";
    result.message += text;
  };
  for (const std::string& staging : stagings) {
    auto failed = [&](const std::string& reason) {
      return stop(FormatText(Text(kTextRecoveryFailed).c_str(), folder, reason.c_str(), staging.c_str()));
    };
    bool marked = false;
    if (FileResult mark = ReadMark(staging, &marked); !mark) return failed(mark.error);
    // A folder of that shape holding a commit record is put right whatever its mark: a
    // record is what a run of ours writes before its first move, and the keys it moved
    // aside must not stay hidden there.
    const std::string recordPath = JoinPath(staging, kRecordName);
    struct stat st {};
    if (int err = Lookup(recordPath, st); err == ENOENT) {
      // No commit started: the folder's own files were not touched. A folder of ours
      // goes; any other only when it holds nothing else than its mark or part of one.
      if (marked) {
        RemoveStaging(staging);
      } else {
        (void)RemoveMark(staging);
        (void)::rmdir(staging.c_str());
      }
      continue;
    } else if (err != 0) {
      return failed(CannotLookAt(recordPath, err).error);
    } else if (!marked && !S_ISREG(st.st_mode)) {
      continue;  // no record: the user's
    }
    FileRead read = ReadWholeFile(recordPath);
    if (!read.ok) return failed(read.error);
    std::optional<CommitRecord> record = ParseRecord(read.bytes);
    if (!record) {
      // In a folder of ours a damaged record stops the run; in any other, a file of that
      // name is the user's.
      if (!marked) continue;
      return failed(FormatText(Text(kTextRecordDamaged).c_str(), recordPath.c_str()));
    }
    if (FileResult places = CheckPlaces(staging, *record); !places) return failed(places.error);
    // A file in the place of a new one that is not the run's, by its bytes, may be the
    // user's: nothing more moves, and nothing goes, until the user has moved it away.
    NewFiles found;
    if (FileResult located = FindNewFiles(keyFolder, staging, *record, found); !located) return failed(located.error);
    if (!found.held.empty()) {
      return stop(FormatText(Text(kTextNewFileReplaced).c_str(), folder, HeldText(found.held).c_str(),
                             staging.c_str()));
    }
    const bool finished = found.allInPlace && !record->IsTrial();
    int moves = 0;
    FileResult done = finished ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record, &moves);
    if (!done && record->IsTrial()) {
      // No keys were made: what stays aside is a file the trial moved.
      return stop(FormatText(Text(kTextTrialNotPutBack).c_str(), folder, done.error.c_str(), staging.c_str()));
    }
    if (!done) return failed(done.error);
    // A folder of ours of this version goes whole; of any other, only what the record
    // names and the mark.
    bool gone = true;
    if (marked && record->format == RecordFormat::Digests) RemoveStaging(staging);
    else gone = RemoveRecordedFiles(staging, *record);
    // The user hears of what was done in the folder: a run ended before it had moved
    // anything left the folder as it was.
    const std::string names = TargetsOf(*record);
    if (finished) tell(FormatText(Text(kTextFinished).c_str(), folder, names.c_str()));
    else if (moves > 0 && record->IsTrial()) tell(FormatText(Text(kTextTrialPutBack).c_str(), folder));
    else if (moves > 0) tell(FormatText(Text(kTextRolledBack).c_str(), folder, names.c_str()));
    if (!gone) tell(FormatText(Text(kTextStagingStays).c_str(), staging.c_str()));
  }
  return result;
}
