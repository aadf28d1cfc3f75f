// A box of the key-folder recovery, read back line by line, so that a test can hold each
// of its claims against the folder: where each file is, which file may be the user's,
// and what the next run does once the user has moved it away. Lines are known by the
// texts of the string table in the language in force, whatever the paths they name.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

struct RecoveryBox {
  unsigned head = 0;  // the text its first line is of; 0 when none
  std::vector<std::string> heads;  // what the first line names: the folder, and for 442/443 the files
  // Where each file is.
  std::vector<std::string> newInPlace;    // a new file of the run, in the key folder
  std::vector<std::string> newStaged;     // a new file of the run, not yet in its place
  std::vector<std::string> notTheRuns;    // a file of other bytes in a new file's place
  std::vector<std::string> cannotBeTold;  // a file under a record that holds no bytes
  std::vector<std::string> notAFile;      // what is no file, in a new file's place
  std::vector<std::string> gone;          // a new file's place, empty
  std::vector<std::pair<std::string, std::string>> earlierKept;  // the earlier file's place, and where it is kept
  std::vector<std::string> earlierBack;  // an earlier file's place that holds it again
  // A place of an earlier file found taken by the step that stopped (its reason), and where
  // the earlier file is kept.
  std::vector<std::pair<std::string, std::string>> takenNow;
  // What the next run does once the user has moved the files that may be theirs away.
  std::vector<std::string> removes;
  std::vector<std::string> putsBack;
  std::vector<std::pair<std::string, std::string>> placeTaken;  // an earlier file's place, and where it stays
  std::vector<std::pair<std::string, std::string>> movesBack;       // a new file in place, and the staging folder
  std::vector<std::pair<std::string, std::string>> removesEarlier;  // an earlier file's place, and where it is kept
  std::vector<std::string> removesFolder;
  // Where the next run stops at a taken place: what the run after it does.
  std::shared_ptr<RecoveryBox> runAfter;
  // After a finished commit: the files in new files' places that stay as they are.
  std::vector<std::string> usersStay;
  std::vector<std::string> untoldStay;
  // In a staging folder without its record: what no run writes there.
  std::vector<std::string> notARunsFile;
  // A staging folder that could not be removed, and the earlier files still kept in it (by
  // their names in the key folder); `left` names one that no next run removes.
  std::vector<std::string> notRemoved;
  std::vector<std::string> stillKept;
  std::vector<std::string> left;
  std::vector<unsigned> lines;       // every other line, by its text
  std::vector<std::string> unknown;  // lines of no text of the recovery's
};

namespace recovery_box {

// The lines of text `id`, its conversions marked by \x01.
inline std::vector<std::string> FormLines(unsigned id) {
  const std::string text = FormatText(LoadResString(id).c_str(), "\x01", "\x01", "\x01", "\x01");
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Matches `line` against `form`, one line of a text; the parts that stand in the places
// of its conversions, or none.
inline std::optional<std::vector<std::string>> Match(const std::string& line, const std::string& form) {
  std::vector<std::string> pieces;
  for (size_t from = 0;;) {
    const size_t marker = form.find('\x01', from);
    pieces.push_back(form.substr(from, marker == std::string::npos ? marker : marker - from));
    if (marker == std::string::npos) break;
    from = marker + 1;
  }
  if (pieces.size() == 1) return line == form ? std::optional<std::vector<std::string>>(std::vector<std::string>{}) : std::nullopt;
  if (line.rfind(pieces.front(), 0) != 0 || line.size() < pieces.front().size() + pieces.back().size() ||
      !line.ends_with(pieces.back())) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t pos = pieces.front().size();
  const size_t end = line.size() - pieces.back().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const size_t found = line.find(pieces[i], pos);
    if (found == std::string::npos || found > end) return std::nullopt;
    parts.push_back(line.substr(pos, found - pos));
    pos = found + pieces[i].size();
  }
  if (pos > end) return std::nullopt;
  parts.push_back(line.substr(pos, end - pos));
  return parts;
}

inline size_t Literal(const std::string& form) { return form.size() - std::count(form.begin(), form.end(), '\x01'); }

}  // namespace recovery_box

inline RecoveryBox ReadRecoveryBox(const std::string& box) {
  using recovery_box::FormLines;
  using recovery_box::Match;
  RecoveryBox read;
  if (box.empty()) return read;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= box.size();) {
    const size_t end = std::min(box.find('\n', at), box.size());
    lines.push_back(box.substr(at, end - at));
    at = end + 1;
  }
  // The head: the lines a text begins with, up to its first line that is a conversion
  // alone (lines of other texts follow there).
  size_t first = 0;
  for (unsigned id : {442u, 443u, 444u, 531u, 535u, 538u, 543u, 544u, 558u, 559u, 562u, 564u, 565u, 569u, 570u, 574u,
                      575u, 586u, 587u, 588u, 591u, 592u, 593u}) {
    const std::vector<std::string> form = FormLines(id);
    std::vector<std::string> parts;
    size_t n = 0;
    for (; n < form.size() && form[n] != "\x01" && n < lines.size(); ++n) {
      std::optional<std::vector<std::string>> matched = Match(lines[n], form[n]);
      if (!matched) break;
      parts.insert(parts.end(), matched->begin(), matched->end());
    }
    if (n > 0 && (n == form.size() || form[n] == "\x01")) {
      read.head = id;
      read.heads = parts;
      first = n;
      break;
    }
  }
  struct Line {
    unsigned id;
    std::vector<std::string>* one = nullptr;
    std::vector<std::pair<std::string, std::string>>* two = nullptr;
  } const kLines[] = {
      {552, &read.newInPlace},  {553, &read.newStaged}, {539, &read.notTheRuns},  {550, &read.cannotBeTold},
      {551, &read.notAFile},    {554, &read.gone},      {555, nullptr, &read.earlierKept},
      {548, &read.removes},     {549, &read.putsBack},  {515, nullptr, &read.placeTaken},
      {556, &read.usersStay},   {557, &read.untoldStay}, {573, nullptr, &read.movesBack},
      {567, nullptr, &read.removesEarlier}, {568, &read.removesFolder}, {577, &read.notARunsFile},
      {585, &read.earlierBack},
  };
  // The line of a staging folder that could not be removed, by its text: the folder, then
  // the reason; or the names of the earlier files still kept in it, the folder, the
  // reason.
  auto notRemoved = [&](const std::string& line) {
    for (unsigned id : {581u, 582u, 583u, 584u}) {
      std::optional<std::vector<std::string>> parts = Match(line, FormLines(id)[0]);
      if (!parts) continue;
      read.lines.push_back(id);
      if (id == 581 || id == 584) {
        (id == 581 ? read.notRemoved : read.left).push_back((*parts)[0]);
        return true;
      }
      read.notRemoved.push_back((*parts)[1]);
      const std::string& names = (*parts)[0];
      for (size_t at = 0; at <= names.size();) {
        const size_t comma = std::min(names.find(", ", at), names.size());
        read.stillKept.push_back(names.substr(at, comma - at));
        at = comma + 2;
      }
      return true;
    }
    return false;
  };
  // Every other line is known by the text it matches with the most words of its own.
  bool nextRun = false;  // past the line that begins what the next run does
  for (size_t i = first; i < lines.size(); ++i) {
    // Paragraphs are parted by an empty line.
    if (lines[i].empty() || notRemoved(lines[i])) continue;
    const Line* best = nullptr;
    unsigned bestId = 0;
    size_t bestLength = 0;
    std::vector<std::string> bestParts;
    for (const Line& l : kLines) {
      const std::string form = FormLines(l.id)[0];
      std::optional<std::vector<std::string>> parts = Match(lines[i], form);
      if (!parts || parts->size() != (l.one ? 1u : 2u) || recovery_box::Literal(form) <= bestLength) continue;
      best = &l, bestId = l.id, bestLength = recovery_box::Literal(form), bestParts = *parts;
    }
    // The lines that follow where the next run stops are what the run after it does.
    for (unsigned id : {571u, 572u}) {
      if (Match(lines[i], FormLines(id)[0])) {
        std::string rest;
        for (size_t j = i + 1; j < lines.size(); ++j) rest += (rest.empty() ? "" : "\n") + lines[j];
        read.lines.push_back(id);
        read.runAfter = std::make_shared<RecoveryBox>(ReadRecoveryBox(rest));
        return read;
      }
    }
    for (unsigned id : {444u, 520u, 534u, 535u, 546u, 547u, 560u, 561u, 563u, 564u, 566u, 569u, 576u, 578u, 579u, 589u,
                        590u}) {
      for (const std::string& form : FormLines(id)) {
        if (form == "\x01" || !Match(lines[i], form) || recovery_box::Literal(form) <= bestLength) continue;
        best = nullptr, bestId = id, bestLength = recovery_box::Literal(form);
      }
    }
    if (bestId == 546 || bestId == 547 || bestId == 566) nextRun = true;
    if (best && best->one) best->one->push_back(bestParts[0]);
    else if (best && bestId == 515 && !nextRun && read.head != 0) read.takenNow.emplace_back(bestParts[0], bestParts[1]);
    else if (best) best->two->emplace_back(bestParts[0], bestParts[1]);
    else if (bestId) read.lines.push_back(bestId);
    else read.unknown.push_back(lines[i]);
  }
  return read;
}

// The bytes of the file at `path`; none when no regular file is there.
inline std::optional<std::string> BytesAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return ReadFileBytes(path);
}

// Each claim of `box` about where a file is, held against the folder: the new files by
// their bytes (`newBytes`, by name in the key folder), the earlier ones by theirs
// (`oldBytes`).
inline void ExpectWhereEachFileIsSo(const RecoveryBox& box, const std::map<std::string, std::string>& newBytes,
                                    const std::map<std::string, std::string>& oldBytes) {
  namespace fs = std::filesystem;
  auto named = [](const std::map<std::string, std::string>& bytes, const std::string& path) {
    auto it = bytes.find(fs::path(path).filename().string());
    return it == bytes.end() ? std::optional<std::string>() : it->second;
  };
  for (const auto* paths : {&box.newInPlace, &box.newStaged}) {
    for (const std::string& path : *paths) {
      EXPECT_TRUE(BytesAt(path) && BytesAt(path) == named(newBytes, path)) << "not the new file: " << path;
    }
  }
  for (const std::string& path : box.notTheRuns) {
    EXPECT_TRUE(BytesAt(path) && BytesAt(path) != named(newBytes, path)) << "the run's file, or none: " << path;
  }
  for (const std::string& path : box.cannotBeTold) EXPECT_TRUE(BytesAt(path)) << "no file: " << path;
  for (const std::string& path : box.notAFile) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)) && !BytesAt(path)) << "a file, or nothing: " << path;
  }
  for (const std::string& path : box.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  for (const auto& [target, aside] : box.earlierKept) {
    EXPECT_TRUE(BytesAt(aside) && BytesAt(aside) == named(oldBytes, target)) << "not the earlier file: " << aside;
  }
  for (const std::string& path : box.earlierBack) {
    EXPECT_TRUE(BytesAt(path) && BytesAt(path) == named(oldBytes, path)) << "not the earlier file: " << path;
  }
  // A staging folder that could not be removed stands, with the earlier files it is said
  // to keep, by their bytes, and with no other earlier file.
  for (const std::string& folder : box.notRemoved) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << "no folder: " << folder;
    for (const auto& [name, bytes] : oldBytes) {
      const bool said = std::find(box.stillKept.begin(), box.stillKept.end(), name) != box.stillKept.end();
      EXPECT_EQ(BytesAt(folder + "/" + name + ".kept"), said ? std::optional<std::string>(bytes) : std::nullopt)
          << (said ? "said to be kept, and not: " : "kept, and not said: ") << folder << "/" << name << ".kept";
    }
  }
}

// The key folder's entries (its staging folders left out) and their bytes; "<not a file>"
// for anything else.
inline std::map<std::string, std::string> KeyFolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) continue;
    files[path] = BytesAt(path).value_or("<not a file>");
  }
  return files;
}

// What the next run did in the key folder, from `before` (the user having moved the
// files that may be theirs away) to `after`, against what `box` said it would do: each
// file it said it removes is gone, each it said it puts back is there with its earlier
// bytes, a place it said is taken keeps what took it, and nothing else in the key folder
// changed.
inline void ExpectTheNextRunDidWhatTheBoxSaid(const RecoveryBox& box, const std::map<std::string, std::string>& before,
                                              const std::map<std::string, std::string>& after,
                                              const std::map<std::string, std::string>& oldBytes) {
  namespace fs = std::filesystem;
  // Each earlier file the box says is kept aside is named in what the next run does with
  // it: put back, left aside at a place that is taken, or removed.
  const bool nextRun = std::any_of(box.lines.begin(), box.lines.end(),
                                   [](unsigned id) { return id == 546 || id == 547 || id == 566; });
  for (const auto& [target, aside] : nextRun ? box.earlierKept : decltype(box.earlierKept){}) {
    auto named = [&](const std::vector<std::pair<std::string, std::string>>& lines) {
      return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.first == target; });
    };
    const bool told = std::find(box.putsBack.begin(), box.putsBack.end(), target) != box.putsBack.end() ||
                      named(box.placeTaken) || named(box.removesEarlier);
    EXPECT_TRUE(told) << "kept aside, and the box does not say what the next run does with it: " << target;
  }
  std::vector<std::string> told;
  for (const std::string& path : box.removes) {
    // A new file in the key folder may have the earlier one put back in its place.
    if (before.count(path)) {
      EXPECT_TRUE(!after.count(path) || after.at(path) != before.at(path)) << "not removed: " << path;
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "not removed: " << path;
    }
    told.push_back(path);
  }
  for (const std::string& path : box.putsBack) {
    auto old = oldBytes.find(fs::path(path).filename().string());
    EXPECT_TRUE(old != oldBytes.end() && after.count(path) && after.at(path) == old->second) << "not put back: " << path;
    told.push_back(path);
  }
  for (const auto& [target, staging] : box.movesBack) {
    EXPECT_TRUE(!after.count(target) || after.at(target) != before.at(target)) << "not moved back: " << target;
    // It stands in the staging folder, by its bytes.
    bool there = false;
    if (before.count(target) && fs::is_directory(staging)) {
      for (const auto& entry : fs::directory_iterator(staging)) there |= BytesAt(entry.path().string()) == before.at(target);
    }
    EXPECT_TRUE(there) << "not in " << staging << ": " << target;
    told.push_back(target);
  }
  for (const auto& [target, aside] : box.removesEarlier) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << "not removed: " << aside;
  }
  for (const auto& [target, aside] : box.placeTaken) {
    EXPECT_EQ(after.count(target) ? after.at(target) : "<none>", before.count(target) ? before.at(target) : "<none>");
    EXPECT_TRUE(BytesAt(aside)) << "the earlier file is not kept: " << aside;
  }
  // A staging folder said to be removed is gone; one the box leaves to the user stands.
  for (const std::string& folder : box.notRemoved) EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder;
  for (const std::string& folder : box.left) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  std::map<std::string, std::string> all = before;
  all.insert(after.begin(), after.end());
  for (const auto& [path, bytes] : all) {
    const bool changed = !before.count(path) || !after.count(path) || before.at(path) != after.at(path);
    if (changed) {
      EXPECT_NE(std::find(told.begin(), told.end(), path), told.end()) << "changed, and the box did not say so: " << path;
    }
  }
}
