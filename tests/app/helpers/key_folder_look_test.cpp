// A run's one look at its folder: each name found as it is spelled there, ignoring case;
// only a regular file (or a link to one, or a link that names nothing yet) taken for a
// key file; two spellings, anything else under a name, and what cannot be looked at
// stop the run, naming what stops it. Nothing the look finds is changed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"
#include "tests/app/file_changes.h"
#include "tests/app/other_account.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNames = {"secret.key", "Public.iks", "pubkeys.key", "random.bin"};

// Everything under the folder, links not followed: each entry's kind, and a file's bytes.
void Snapshot(const fs::path& folder, const std::string& prefix, std::map<std::string, std::string>& entries) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    const std::string name = prefix + entry.path().filename().string();
    std::string& what = entries[name];
    if (fs::is_symlink(status)) {
      what = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      what = ReadFileBytes(entry.path().string());
    } else {
      what = "kind " + std::to_string(int(status.type()));
      if (fs::is_directory(status)) Snapshot(entry.path(), name + "/", entries);
    }
  }
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  Snapshot(folder, "", entries);
  return entries;
}

class KeyFolderLookTest : public ::testing::Test {
 public:
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { SetFileFailurePlan(std::nullopt); }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }

  ForcedUiLanguage english_{UiLanguage::English};
  TempDir dir_;
  std::string folder_ = dir_.file("keys");
};

TEST_F(KeyFolderLookTest, FindsEachNameAsItIsSpelledAndWhatHoldsIt) {
  WriteFileBytes(In("SECRET.KEY"), "secret");
  WriteFileBytes(In("public.iks"), "public");
  WriteFileBytes(dir_.file("store"), "store");
  fs::create_symlink(dir_.file("store"), In("pubkeys.key"));
  fs::create_symlink(dir_.file("not-yet"), In("Random.Bin"));
  WriteFileBytes(In("secret.key.bak"), "the user's");
  const KeyFolderLook look(folder_, kNames);
  ASSERT_TRUE(look.Ok()) << look.Error();
  const struct {
    const char* asked;
    const char* onDisk;
    bool exists, holdsFile, link;
  } cases[] = {
      {"secret.key", "SECRET.KEY", true, true, false},
      {"Secret.Key", "SECRET.KEY", true, true, false},  // asked in any case
      {"Public.iks", "public.iks", true, true, false},
      {"pubkeys.key", "pubkeys.key", true, true, true},
      {"random.bin", "Random.Bin", true, false, true},  // a link that names nothing yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(look.NameOnDisk(c.asked), c.onDisk);
    EXPECT_EQ(look.Path(c.asked), In(c.onDisk));
    EXPECT_EQ(look.Exists(c.asked), c.exists);
    EXPECT_EQ(look.HoldsFile(c.asked), c.holdsFile);
    EXPECT_EQ(look.IsLink(c.asked), c.link);
  }
}

TEST_F(KeyFolderLookTest, ANameNothingHoldsIsWrittenAsTheProgramWritesIt) {
  const KeyFolderLook look(folder_, {"public.iks", "secret.key"});
  ASSERT_TRUE(look.Ok()) << look.Error();
  EXPECT_EQ(look.NameOnDisk("public.iks"), "Public.iks");
  EXPECT_EQ(look.NameOnDisk("secret.key"), "secret.key");
  EXPECT_FALSE(look.Exists("secret.key"));
  // A name the look was not asked for is not looked up later either.
  WriteFileBytes(In("BANK_.IKS"), "network key");
  EXPECT_EQ(look.NameOnDisk("bank_.iks"), "bank_.iks");
}

// What stops a run: each case leaves the folder as it was, and the message names what
// is in the way.
TEST_F(KeyFolderLookTest, WhatIsNoSingleRegularFileStopsTheRunAndStays) {
  const struct Case {
    const char* name;
    std::function<void(const KeyFolderLookTest&)> plant;
    unsigned text;
    std::vector<std::string> named;  // what the message names besides the folder
  } cases[] = {
      {"a folder under a key file's name",
       [](const KeyFolderLookTest& t) {
         fs::create_directory(t.In("secret.key"));
         WriteFileBytes(t.In("secret.key/thesis.odt"), "the user's thesis");
       },
       511, {"secret.key"}},
      {"a FIFO", [](const KeyFolderLookTest& t) { ASSERT_EQ(mkfifo(t.In("random.bin").c_str(), 0600), 0); }, 511,
       {"random.bin"}},
      {"a socket",
       [](const KeyFolderLookTest& t) {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = t.In("Public.iks");
         ASSERT_LT(path.size(), sizeof address.sun_path);
         path.copy(address.sun_path, path.size());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(s);
       },
       511, {"Public.iks"}},
      {"a link to a folder",
       [](const KeyFolderLookTest& t) {
         fs::create_directory(t.dir_.file("elsewhere"));
         fs::create_directory_symlink(t.dir_.file("elsewhere"), t.In("PUBKEYS.KEY"));
       },
       511, {"PUBKEYS.KEY"}},
      {"two spellings of one name",
       [](const KeyFolderLookTest& t) {
         WriteFileBytes(t.In("Public.iks"), "new");
         WriteFileBytes(t.In("public.iks"), "old");
       },
       510, {"\"Public.iks\"", "\"public.iks\""}},
      {"two spellings, one of them a folder",
       [](const KeyFolderLookTest& t) {
         WriteFileBytes(t.In("secret.key"), "secret");
         fs::create_directory(t.In("SECRET.KEY"));
       },
       510, {"\"SECRET.KEY\"", "\"secret.key\""}},
      {"a link loop",
       [](const KeyFolderLookTest& t) {
         fs::create_symlink(t.In("loop-b"), t.In("loop-a"));
         fs::create_symlink(t.In("loop-a"), t.In("loop-b"));
         fs::create_symlink(t.In("loop-a"), t.In("secret.key"));
       },
       512, {"Cannot look at " + std::string("%folder%/secret.key") + ": Too many levels of symbolic links."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::remove_all(dir_.file("elsewhere"));
    fs::create_directories(folder_);
    c.plant(*this);
    const std::map<std::string, std::string> before = Snapshot(folder_);
    const KeyFolderLook look(folder_, kNames);
    ASSERT_FALSE(look.Ok());
    const std::string format = LoadResString(c.text);
    EXPECT_EQ(look.Error().rfind(format.substr(0, format.find("%s")), 0), 0u) << look.Error();
    EXPECT_NE(look.Error().find(folder_), std::string::npos) << look.Error();
    for (std::string named : c.named) {
      if (size_t at = named.find("%folder%"); at != std::string::npos) named.replace(at, 8, folder_);
      EXPECT_NE(look.Error().find(named), std::string::npos) << look.Error();
    }
    EXPECT_EQ(Snapshot(folder_), before);
  }
}

TEST_F(KeyFolderLookTest, WhatCannotBeLookedAtStopsTheRunWithTheReason) {
  WriteFileBytes(In("secret.key"), "secret");
  const struct {
    const char* name;
    FileFailurePlan plan;
    std::string reason;
  } cases[] = {
      {"the listing", {.failAtStep = 1, .pathSuffix = "/keys"}, "Cannot look at " + folder_ + ": Input/output error."},
      {"a file",
       {.failAtStep = 1, .pathSuffix = "/secret.key", .onlyStep = FileStep::Look},
       "Cannot look at " + In("secret.key") + ": Input/output error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileFailureSeam seam(c.plan);
    const KeyFolderLook look(folder_, kNames);
    EXPECT_TRUE(seam.Triggered());
    EXPECT_EQ(look.Error(), FormatText(LoadResString(512).c_str(), folder_.c_str(), c.reason.c_str()));
  }
  // A folder that is not there cannot be looked at either.
  const KeyFolderLook missing(dir_.file("nowhere"), kNames);
  EXPECT_FALSE(missing.Ok());
}

// What a link leads to is part of what the look keeps: a link whose file cannot be read
// stops the run as a key file that cannot be read does, naming the link.
TEST_F(KeyFolderLookTest, ALinkWhoseFileCannotBeReadStopsTheRunNamingTheLink) {
  fs::create_directories(dir_.file("elsewhere"));
  WriteFileBytes(dir_.file("elsewhere/random.bin"), "random");
  fs::permissions(dir_.file("elsewhere/random.bin"), fs::perms::none);
  fs::create_symlink("../elsewhere/random.bin", In("random.bin"));
  auto lookError = [&] { return KeyFolderLook(folder_, kNames).Error(); };
  std::string error;
  if (geteuid() == 0) {
    // Root reads every file: the look is another account's, which may enter the folders
    // but not read the file.
    for (const std::string& folder : {dir_.str(), folder_, dir_.file("elsewhere")}) {
      fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    const OtherAccountStep step = AsOtherAccount(65534, lookError);
    ASSERT_EQ(step.status, 0);
    error = step.said;
  } else {
    error = lookError();
  }
  const std::string reason = "Cannot look at " + In("random.bin") + ": Permission denied.";
  EXPECT_EQ(error, FormatText(LoadResString(512).c_str(), folder_.c_str(), reason.c_str()));
}

// A step after the run's questions acts only on what the look found: each name still
// holds the very entry the look found there, or still nothing in any spelling. What came
// or changed since is named; what went since stands in nobody's way. A link is the same
// entry while it holds the same text and leads to the same bytes, or still to nothing.
TEST_F(KeyFolderLookTest, WhatCameOrChangedSinceTheLookIsNamed) {
  const std::vector<std::string> names = {"secret.key", "Public.iks", "pubkeys.key"};
  // Besides the key files, random.bin links to a file elsewhere, and bank_.iks to one
  // that is not there yet.
  std::vector<std::string> judged = names;
  judged.insert(judged.end(), {"random.bin", "bank_.iks"});
  const struct Case {
    const char* name;
    std::function<void(const KeyFolderLookTest&)> change;
    const char* named;  // the entry named; none: the folder is still as found
  } cases[] = {
      {"nothing", [](const KeyFolderLookTest&) {}, nullptr},
      {"a file gone", [](const KeyFolderLookTest& t) { fs::remove(t.In("secret.key")); }, nullptr},
      {"a file of another name",
       [](const KeyFolderLookTest& t) { WriteFileBytes(t.In("secret.key.bak"), "the user's"); }, nullptr},
      {"a file where there was none",
       [](const KeyFolderLookTest& t) { WriteFileBytes(t.In("pubkeys.key"), "from a backup"); }, "pubkeys.key"},
      {"another spelling where there was none",
       [](const KeyFolderLookTest& t) { WriteFileBytes(t.In("PUBKEYS.KEY"), "from a backup"); }, "PUBKEYS.KEY"},
      {"a second spelling beside the file",
       [](const KeyFolderLookTest& t) { WriteFileBytes(t.In("SECRET.KEY"), "from a backup"); }, "SECRET.KEY"},
      {"the file gone and another spelling in its place",
       [](const KeyFolderLookTest& t) { fs::rename(t.In("secret.key"), t.In("Secret.Key")); }, "Secret.Key"},
      // What the user can lose is bytes: another file of the same bytes, or a new time of
      // change, loses nothing.
      {"another file of the same bytes moved over it",
       [](const KeyFolderLookTest& t) {
         WriteFileBytes(t.dir_.file("backup"), "secret");
         fs::rename(t.dir_.file("backup"), t.In("secret.key"));
       },
       nullptr},
      {"its time of change set anew",
       [](const KeyFolderLookTest& t) {
         fs::last_write_time(t.In("public.iks"), fs::last_write_time(t.In("public.iks")) - std::chrono::hours(1));
       },
       nullptr},
      {"rewritten in place",
       [](const KeyFolderLookTest& t) {
         std::ofstream(t.In("public.iks"), std::ios::binary | std::ios::trunc) << "another public key";
       },
       "public.iks"},
      {"rewritten in place to its own size, its times put back",
       [](const KeyFolderLookTest& t) {
         const struct stat before = LookAt(t.In("public.iks"));
         RewriteInPlace(t.In("public.iks"), "PUBLIC");
         KeepTimes(t.In("public.iks"), before);
       },
       "public.iks"},
      {"a copy of its size and times with other bytes moved over it",
       [](const KeyFolderLookTest& t) { RenameACopyOver(t.In("secret.key"), "SECRET"); }, "secret.key"},
      {"a folder in its place",
       [](const KeyFolderLookTest& t) {
         fs::remove(t.In("secret.key"));
         fs::create_directory(t.In("secret.key"));
       },
       "secret.key"},
      {"the file a link leads to rewritten in place to its own size, its times put back",
       [](const KeyFolderLookTest& t) {
         const struct stat before = LookAt(t.dir_.file("elsewhere/random.bin"));
         RewriteInPlace(t.dir_.file("elsewhere/random.bin"), "RANDOM");
         KeepTimes(t.dir_.file("elsewhere/random.bin"), before);
       },
       "random.bin"},
      {"a copy of its size and times with other bytes moved over the file a link leads to",
       [](const KeyFolderLookTest& t) { RenameACopyOver(t.dir_.file("elsewhere/random.bin"), "RANDOM"); },
       "random.bin"},
      {"another file of the same bytes moved over the file a link leads to",
       [](const KeyFolderLookTest& t) { RenameACopyOver(t.dir_.file("elsewhere/random.bin"), "random"); }, nullptr},
      {"a link pointed since to another file of the same bytes",
       [](const KeyFolderLookTest& t) {
         WriteFileBytes(t.dir_.file("elsewhere/random.copy"), "random");
         fs::remove(t.In("random.bin"));
         fs::create_symlink("../elsewhere/random.copy", t.In("random.bin"));
       },
       "random.bin"},
      {"a file put where a link named nothing",
       [](const KeyFolderLookTest& t) { WriteFileBytes(t.dir_.file("elsewhere/bank_.iks"), "network key"); },
       "bank_.iks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::remove_all(dir_.file("elsewhere"));
    fs::create_directories(folder_);
    fs::create_directories(dir_.file("elsewhere"));
    WriteFileBytes(In("secret.key"), "secret");
    WriteFileBytes(In("public.iks"), "public");
    WriteFileBytes(dir_.file("elsewhere/random.bin"), "random");
    fs::create_symlink("../elsewhere/random.bin", In("random.bin"));
    fs::create_symlink("../elsewhere/bank_.iks", In("bank_.iks"));
    const KeyFolderLook look(folder_, judged);
    ASSERT_TRUE(look.Ok()) << look.Error();
    c.change(*this);
    FileResult still = look.StillAsFound(judged);
    if (!c.named) {
      EXPECT_TRUE(still) << still.error;
      continue;
    }
    ASSERT_FALSE(still);
    EXPECT_EQ(still.errorNumber, ESTALE);
    EXPECT_EQ(still.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), c.named));
  }
  // Names the step does not act on are not its to judge.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  const KeyFolderLook look(folder_, kNames);
  WriteFileBytes(In("random.bin"), "random");
  EXPECT_TRUE(look.StillAsFound(names));
  EXPECT_FALSE(look.StillAsFound({"random.bin"}));
}

TEST_F(KeyFolderLookTest, ATakenNameIsRefusedInEveryLetterCase) {
  const struct {
    const char* plant;
    bool folder;
    const char* name;
    bool taken;
  } cases[] = {
      {"Ivanov_2026", false, "Ivanov_2026", true},
      {"IVANOV_2026", true, "Ivanov_2026", true},
      {"ivanov_2026.bak", false, "Ivanov_2026", false},
      {"ИВАНОВ_2026", true, "Иванов_2026", true},
      {"иванов_2026", false, "Иванов_2026", true},
      {"ИВАНОВ_2026", true, "Ivanov_2026", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plant);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (c.folder) {
      fs::create_directory(In(c.plant));
    } else {
      WriteFileBytes(In(c.plant), "the user's");
    }
    FileResult free = RefuseTakenName(folder_, c.name);
    if (!c.taken) {
      EXPECT_TRUE(free) << free.error;
      continue;
    }
    ASSERT_FALSE(free);
    EXPECT_EQ(free.error, FormatText(LoadResString(514).c_str(), folder_.c_str(), c.plant));
    EXPECT_TRUE(fs::exists(In(c.plant)));
  }
}

}  // namespace
