// "Import" on the import page with the keys in files: the message of every failure, what
// a failure leaves of the store, and the confirmation of a good import.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>

#include "app/settings/config.h"
#include "platform/files/files.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/runs/import/import_fixture.h"
#include "tests/app/russian_boxes.h"

namespace {

// A store whose first document is of the foreign kind ("A1" where "NS" stands).
constexpr const char* kForeignStore =
    "0000037301A1000002370000016700000000\r\nRADOR               00000007\r\n";

// One row of the error table: each row is run once through ShowsItsMessageAndLeavesTheStore, which
// types `phrase`, clicks "Import" and expects exactly one warning box with `message`.
struct ErrorCase {
  const char* name;
  // Prepares the key folder; returns the file to import.
  std::string (*setUp)(ImportTest& test);
  // Typed into the code phrase field; the empty string stands for a phrase the user never typed.
  const char* phrase;
  // When true, the whole key folder is deleted after `setUp` has written into it, so the import
  // meets a folder that is not there.
  bool removeFolder;
  // A "%s" in the text is also replaced by the folder, once, at its first place.
  std::string message;  // the whole box text; the folder follows when it ends in '\n'
};

// GoogleTest prints a parameter through this, so a failing row is shown by its name, not by the
// bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// A folder that would import: a plain (not anchored) secret key, plus a key file with the peer's
// public key, whose path is returned. Most rows start from it and spoil one thing.
std::string GoodFolder(ImportTest& t) {
  t.WriteSecretKey(false);
  return t.WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
}

// The second row shows the order of checks: with an empty phrase and no folder, the box names the
// missing folder, so the folder is checked before the phrase.
const ErrorCase kErrors[] = {
    {"EmptyPhrase", GoodFolder, "", false,
     "You forgot to select code phrase.\nSelect it, please."},
    {"EmptyPhraseAndMissingFolderNameOnlyTheFolder", GoodFolder, "", true,
     "Selected folder with secret keys does not exist!\n"},
    {"MissingFolder", GoodFolder, kPhrase, true,
     "Selected folder with secret keys does not exist!\n"},
    {"ForeignStore",
     [](ImportTest& t) {
       // Written before GoodFolder, so the store holds only the foreign document when "Import" is
       // clicked.
       WriteFileBytes(t.store, kForeignStore);
       return GoodFolder(t);
     },
     kPhrase, false, "error ImportKeyRador"},
    {"KeyFileMissing",
     [](ImportTest& t) {
       (void)GoodFolder(t);
       // A path that was never written: the key file does not exist.
       return t.dir.file("absent.iks");
     },
     kPhrase, false, "File selected as imported public key does not exist!"},
    {"KeyFileIsAFolder",
     [](ImportTest& t) {
       (void)GoodFolder(t);
       // The key folder itself is given as the key file, and it gets the same message as a missing
       // file.
       return t.folder;
     },
     kPhrase, false, "File selected as imported public key does not exist!"},
    {"KeyFileHoldsNoPublicKey",
     [](ImportTest& t) {
       (void)GoodFolder(t);
       // A file that exists but holds no key gets its own message, unlike the two rows above.
       return t.WriteKeyFile("junk.iks", "no key in here\r\n");
     },
     kPhrase, false, "Opening file with imported public key data is not possible!"},
    {"WrongPhrase", GoodFolder, "Ключ-2025!", false,
     "Opening secret key for signature of imported public key is not possible!\n"
     "Check path to folder with keys and selected code phrase."},
    {"PhraseWithACharacterWindows1251Lacks", GoodFolder, "Ключ✓2024!", false,
     "The code phrase contains the character \"✓\", which cannot be used in it.\n"
     "Use Latin or Cyrillic letters, digits and the signs of the keyboard."},
    {"NoSecretKey",
     [](ImportTest& t) { return t.WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer)); },
     kPhrase, false,
     "Opening secret key for signature of imported public key is not possible!\n"
     "Check path to folder with keys and selected code phrase."},
    {"StoreIsAFolder",
     [](ImportTest& t) {
       // The folder is made before GoodFolder, so the secret key and the key file are still
       // written beside it.
       std::filesystem::create_directory(t.store);
       return GoodFolder(t);
     },
     // A folder under the store's name is named, and stays as it is.
     kPhrase, false,
     "In the folder %s, \"pubkeys.key\" is not a file, but the program keeps a file of that name there. Nothing "
     "has been changed, and it stays as it is.\nMove it out of the folder, or choose another folder."},
    {"StoreIsAPipe",
     [](ImportTest& t) {
       // A named pipe, mode 0600, under the store's name. A failure to make it is reported, but
       // the row still runs. It gets the same message as a folder.
       EXPECT_EQ(mkfifo(t.store.c_str(), 0600), 0);
       return GoodFolder(t);
     },
     kPhrase, false,
     "In the folder %s, \"pubkeys.key\" is not a file, but the program keeps a file of that name there. Nothing "
     "has been changed, and it stays as it is.\nMove it out of the folder, or choose another folder."},
    {"SecretKeyIsAFolder",
     [](ImportTest& t) {
       // The folder holds a file, so the final Entries comparison also proves that "thesis.odt"
       // survives with its bytes.
       std::filesystem::create_directory(t.folder + "/secret.key");
       WriteFileBytes(t.folder + "/secret.key/thesis.odt", "my thesis");
       return t.WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
     },
     kPhrase, false,
     "In the folder %s, \"secret.key\" is not a file, but the program keeps a file of that name there. Nothing "
     "has been changed, and it stays as it is.\nMove it out of the folder, or choose another folder."},
    {"TwoSpellingsOfTheStore",
     [](ImportTest& t) {
       // Both spellings hold the same document. This needs a file system that tells case apart,
       // where they are two entries.
       WriteFileBytes(t.store, PublicKeyDocument(Keys().otherPeer));
       WriteFileBytes(t.folder + "/PUBKEYS.KEY", PublicKeyDocument(Keys().otherPeer));
       return GoodFolder(t);
     },
     // Which of them the user's software reads cannot be told: both are named.
     kPhrase, false,
     "The folder %s holds both \"PUBKEYS.KEY\" and \"pubkeys.key\". The program takes them for one file and cannot "
     "tell which of them is yours, so nothing has been changed.\nKeep the one that is yours in the folder, move the "
     "other elsewhere, and try again."},
};

// What the folder holds: files with their bytes, anything else by its kind and, for a
// folder, what it holds.
std::map<std::string, std::string> Entries(const std::string& folder) {
  namespace fs = std::filesystem;
  // Keyed by file name, so two snapshots compare entry by entry. For example, a "secret.key"
  // folder holding "thesis.odt" gives "secret.key" → "<dir> thesis.odt: my thesis".
  std::map<std::string, std::string> entries;
  // A missing folder gives an empty map, so the rows that remove the folder compare empty with
  // empty.
  if (!fs::is_directory(folder)) return entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // `symlink_status` describes a link itself rather than its target, so a link to itself or a
    // dangling link is recorded by its kind and not followed.
    const fs::file_status status = entry.symlink_status();
    std::string& what = entries[entry.path().filename().string()];
    if (fs::is_regular_file(status)) {
      what = ReadFileBytes(entry.path().string());
    } else if (fs::is_directory(status)) {
      what = "<dir>";
      for (const auto& [name, bytes] : Entries(entry.path().string())) what += " " + name + ": " + bytes;
    } else {
      // The number is the `std::filesystem::file_type` of the entry as an int, e.g. for a pipe or
      // a link.
      what = "<kind " + std::to_string(int(status.type())) + ">";
    }
  }
  return entries;
}

// Combines the import fixture with the table's rows as parameters.
class ImportErrors : public ImportTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ImportErrors, ShowsItsMessageAndLeavesTheStore) {
  const ErrorCase& c = GetParam();
  const std::string file = c.setUp(*this);
  // Only a regular store has its bytes compared afterwards. A folder or pipe under that name is
  // checked through Entries instead.
  const bool hadStore = IsRegularFile(store);
  const std::string before = hadStore ? ReadFileBytes(store) : "";
  // Removed after `setUp`, so its writes are discarded and the snapshot below sees no folder.
  if (c.removeFolder) std::filesystem::remove_all(folder);
  // Taken before the click; the same listing is expected afterwards.
  const std::map<std::string, std::string> entries = Entries(folder);
  // `symlink_status`, so a pipe or a folder under the store's name counts as present even though
  // it is no regular file.
  const bool storeThere = std::filesystem::exists(std::filesystem::symlink_status(store));
  std::string expected = c.message;
  // E.g. "Selected folder with secret keys does not exist!\n" becomes that text followed by the
  // key folder's path.
  if (expected.back() == '\n') expected += folder;
  // Only the first "%s" is replaced; each message in the table has at most one.
  if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, folder);

  RunImportPage([&](CMyPropertySheet& sheet) {
    // The answer is scripted before the click that raises the box.
    ui.AnswerBox(expected, IDOK);
    ClickImport(sheet, c.phrase, folder, file);
    // An ASSERT here leaves only the lambda, but it keeps the `[0]` below from reading past an
    // empty list.
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, expected);
    EXPECT_EQ(ui.Boxes()[0].caption, "Error");
    EXPECT_EQ(ui.Boxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
    // The box must belong to the sheet's window, not float without an owner.
    EXPECT_EQ(ui.Boxes()[0].owner, sheet.m_hWnd);
  });
  // When the store was a folder or a pipe, neither branch runs; the Entries comparison covers it.
  if (hadStore) {
    EXPECT_EQ(ReadFileBytes(store), before);
  } else if (!storeThere) {
    // No store existed in any form, so a failed import must not leave one behind.
    EXPECT_FALSE(PathExists(store));
  }
  // Covers every row, including the secret key, the key file and any second spelling of the store.
  EXPECT_EQ(Entries(folder), entries) << "nothing in the folder changed";
}

// Rows are named by `name`, which holds only letters, as GoogleTest requires of test names.
INSTANTIATE_TEST_SUITE_P(Table, ImportErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, AFailedWriteLeavesTheStoreByteForByte) {
  WriteSecretKey(false);
  std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  // The store already holds another peer's document, so the check below proves that a failed write
  // does not truncate or alter it.
  WriteFileBytes(store, PublicKeyDocument(Keys().otherPeer));
  const std::string before = ReadFileBytes(store);
  RunImportPage([&](CMyPropertySheet& sheet) {
    ui.AnswerBox("pubkeys.key", IDOK);
    // The seam lives only to the end of the lambda, so only writes made by the click are affected.
    WriteFailureSeam full(100);
    ClickImport(sheet, kPhrase, folder, file);
  });
  EXPECT_EQ(ReadFileBytes(store), before);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text,
            "Imported public key is not possible to record in the pubkeys.key file !");
  // No file whose name contains ".tmp" is left in the folder after the failed write.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(ImportTest, SuccessConfirmsAndTheStoreHoldsTheCertifiedKey) {
  WriteSecretKey(false);
  std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  // "PEER02" and 2002 are the user code and the serial of `Keys().peer`, the key in the file.
  const std::string expected = "Public key has been successfully imported from the file '" + file +
                               "'\nUser identification code: PEER02\nKey number: 2002";
  RunImportPage([&](CMyPropertySheet& sheet) {
    ui.AnswerBox(expected, IDOK);
    ClickImport(sheet, kPhrase, folder, file);
    // The wait labels belong to the token road only.
    EXPECT_FALSE(sheet.page2.m_wait.IsWindowVisible());
  });
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, expected);
  EXPECT_EQ(ui.Boxes()[0].caption, "Key importation");
  EXPECT_EQ(ui.Boxes()[0].type, static_cast<UINT>(MB_ICONINFORMATION));
  KeyHandle stored{};
  // The participant's public key is passed to open the stored key; 0 means it opened, so the
  // stored document carries a valid certification.
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, store.c_str(), 2002, &stored, &Keys().publicKey), 0)
      << "the stored key is certified by the participant's key";
  (void)CloseKey(&stored);
}

// A folder made on a file system that ignores case may spell its files otherwise: the
// import opens the secret key and adds to the store as they are spelled, and makes no
// second spelling of either.
TEST_F(ImportTest, KeyFilesSpelledOtherwiseAreSignedWithAndWrittenAsSpelled) {
  WriteSecretKey(false);
  // Only the secret key is spelled in upper case; the store is written under its upper-case
  // spelling below.
  std::filesystem::rename(folder + "/secret.key", folder + "/SECRET.KEY");
  const std::string spelledStore = folder + "/PUBKEYS.KEY";
  // The store starts with the other peer's document (serial 3003), which must survive the import.
  WriteFileBytes(spelledStore, PublicKeyDocument(Keys().otherPeer));
  const std::string secretKey = ReadFileBytes(folder + "/SECRET.KEY");
  std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  RunImportPage([&](CMyPropertySheet& sheet) {
    ui.AnswerBox("successfully imported", IDOK);
    ClickImport(sheet, kPhrase, folder, file);
  });
  ASSERT_EQ(ui.Boxes().size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Exactly these two names: no lower-case copy of either file and no leftover temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"PUBKEYS.KEY", "SECRET.KEY"}));
  EXPECT_EQ(ReadFileBytes(folder + "/SECRET.KEY"), secretKey);
  const std::string text = ReadFileBytes(spelledStore);
  // Once: the old document is kept and not duplicated.
  EXPECT_EQ(DocumentsWithSerial(text, 3003), 1);
  KeyHandle stored{};
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, spelledStore.c_str(), 2002, &stored, &Keys().publicKey), 0)
      << "the key, certified by the participant's secret key";
  (void)CloseKey(&stored);
}

TEST_F(ImportTest, AFolderWithATrailingSeparatorOpensTheSameKeys) {
  WriteSecretKey(false);
  std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  RunImportPage([&](CMyPropertySheet& sheet) {
    ui.AnswerBox("successfully imported", IDOK);
    // The same folder, given with a trailing "/".
    ClickImport(sheet, kPhrase, folder + "/", file);
  });
  // The new document is in the store once, so the trailing separator made no difference.
  EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
}

TEST_F(ImportTest, ImportingTwiceKeepsOneDocument) {
  WriteSecretKey(false);
  WriteFileBytes(store, PublicKeyDocument(Keys().otherPeer));
  std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  RunImportPage([&](CMyPropertySheet& sheet) {
    // The second click imports the same key into a store that already has it.
    for (int i = 0; i < 2; ++i) {
      ui.AnswerBox("Key number: 2002", IDOK);
      ClickImport(sheet, kPhrase, folder, file);
    }
  });
  const std::string text = ReadFileBytes(store);
  // Still one document of serial 2002, so importing the key again does not add a second copy of
  // it; the other peer's 3003 stays.
  EXPECT_EQ(DocumentsWithSerial(text, 2002), 1);
  EXPECT_EQ(DocumentsWithSerial(text, 3003), 1);
}

TEST_F(ImportTest, AFileOfSeveralDocumentsImportsTheFirst) {
  WriteSecretKey(false);
  // Serial 3003 comes first in the file, and only it is imported.
  std::string file = WriteKeyFile(
      "two.iks", PublicKeyDocument(Keys().otherPeer) + PublicKeyDocument(Keys().peer));
  RunImportPage([&](CMyPropertySheet& sheet) {
    ui.AnswerBox("Key number: 3003", IDOK);
    ClickImport(sheet, kPhrase, folder, file);
  });
  const std::string text = ReadFileBytes(store);
  EXPECT_EQ(DocumentsWithSerial(text, 3003), 1);
  EXPECT_EQ(DocumentsWithSerial(text, 2002), 0);
}

// "secret.key" opens whether it is anchored to this computer or plain, whatever the
// binding choice (-1: none made yet).
TEST_F(ImportTest, SecretKeyOpensAnchoredOrPlainWhateverTheChoice) {
  // Six rounds: two kinds of secret key times three binding choices.
  for (bool anchored : {true, false}) {
    for (int choice : {1, 0, -1}) {
      SCOPED_TRACE(testing::Message() << "anchored " << anchored << ", choice " << choice);
      // Emptied each round, so each round's count below starts from nothing.
      std::filesystem::remove(store);
      WriteSecretKey(anchored);
      Config::Instance()->HardArchor = choice;
      std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
      RunImportPage([&](CMyPropertySheet& sheet) {
        ui.AnswerBox("successfully imported", IDOK);
        ClickImport(sheet, kPhrase, folder, file);
      });
      EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
    }
  }
  // `ui.Boxes()` is never cleared, so six rounds give six confirmations, one each.
  EXPECT_EQ(ui.Boxes().size(), 6u);
}

// A Russian user reads Russian when importing: the confirmation, and every refusal, the
// system's own text for a failure included; only the paths, the names of files and the
// key's owner stand as they are. Nothing in the folder changes on a refusal.
TEST_F(ImportTest, ARussianUserReadsEveryBoxInRussian) {
  const std::string file = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  const std::string secretKey = folder + "/secret.key";
  RussianUser russian;
  enum class Failure {
    LoopUnderSecretKey,
    StoreNotLookedAt,
    FolderNotLocked,
    TwoSpellings,
    FolderUnderStore,
    FrozenFolder
  };
  // Each row spoils one thing; `error` is 0 where the refusal quotes no system text.
  const struct {
    const char* what;
    Failure failure;
    int error;  // whose text in the user's language the box gives; 0: none
  } failures[] = {
      {"a link to itself under secret.key", Failure::LoopUnderSecretKey, ELOOP},
      {"the store cannot be looked at", Failure::StoreNotLookedAt, EIO},
      {"the folder cannot be locked", Failure::FolderNotLocked, EIO},
      {"two spellings of the store", Failure::TwoSpellings, 0},
      {"a folder under the store's name", Failure::FolderUnderStore, 0},
      {"the folder takes nothing new", Failure::FrozenFolder, 0},
  };
  // Set when the file system refuses the immutable flag; the test is skipped only at its end,
  // after the success part has run.
  bool frozenSkipped = false;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // A fresh folder each round, with a plain secret key and a store holding the other peer's
    // document.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteSecretKey(false);
    WriteFileBytes(store, PublicKeyDocument(Keys().otherPeer));
    // Empty unless a round needs them, so each seam or freeze lasts only for its own round.
    std::optional<FileFailureSeam> seam;
    std::optional<ImmutableFolder> frozen;
    bool set = true;
    switch (f.failure) {
      case Failure::LoopUnderSecretKey:
        std::filesystem::remove(secretKey);
        // The relative target names the link itself, so opening it fails with ELOOP.
        std::filesystem::create_symlink("secret.key", secretKey);
        break;
      case Failure::StoreNotLookedAt:
        // Fails only the first Look step on a path ending in "/pubkeys.key", with EIO.
        seam.emplace(FileFailurePlan{
            .failAtStep = 1, .pathSuffix = "/pubkeys.key", .onlyStep = FileStep::Look, .errorNumber = EIO});
        break;
      case Failure::FolderNotLocked:
        // No path suffix: the first Lock step fails, whatever it locks.
        seam.emplace(FileFailurePlan{.failAtStep = 1, .onlyStep = FileStep::Lock, .errorNumber = EIO});
        break;
      case Failure::TwoSpellings:
        WriteFileBytes(folder + "/PUBKEYS.KEY", PublicKeyDocument(Keys().otherPeer));
        break;
      case Failure::FolderUnderStore:
        std::filesystem::remove(store);
        std::filesystem::create_directory(store);
        break;
      case Failure::FrozenFolder:
        // `Set` reports whether the flag was taken; when it was not, the round is skipped.
        set = frozen.emplace(folder).Set();
        break;
    }
    if (!set) {
      frozenSkipped = true;
      continue;
    }
    const std::map<std::string, std::string> before = Entries(folder);
    // Boxes pile up across rounds; this round's box is the one at index `shown`.
    const size_t shown = ui.Boxes().size();
    ui.AnswerBoxesBy([](const MessageBoxRequest&) { return IDOK; });
    RunImportPage([&](CMyPropertySheet& sheet) { ClickImport(sheet, kPhrase, folder, file); });
    // An empty answerer ends the one set above, so later steps do not answer boxes silently.
    ui.AnswerBoxesBy({});
    if (seam) {
      // The box must come from the planned failure, not from some other step.
      EXPECT_TRUE(seam->Triggered());
      seam.reset();
    }
    // Ended before the checks and before the next round removes the folder.
    frozen.reset();
    ASSERT_EQ(ui.Boxes().size(), shown + 1);
    const std::string& box = ui.Boxes().back().text;
    if (f.error != 0) {
      EXPECT_NE(box.find(SystemErrorText(f.error)), std::string::npos) << box;
    }
    // The listed paths and names may stand as they are in a Russian box.
    ExpectBoxesReadInRussian(ui.Boxes(), shown, {folder, secretKey, store, "secret.key", "pubkeys.key", "PUBKEYS.KEY"});
    EXPECT_EQ(Entries(folder), before) << "nothing in the folder changed";
  }

  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  WriteSecretKey(false);
  const size_t shown = ui.Boxes().size();
  ui.AnswerBoxesBy([](const MessageBoxRequest&) { return IDOK; });
  RunImportPage([&](CMyPropertySheet& sheet) { ClickImport(sheet, kPhrase, folder, file); });
  ui.AnswerBoxesBy({});
  ASSERT_EQ(ui.Boxes().size(), shown + 1);
  // The confirmation may keep the key file's path and the owner "PEER02" as they are.
  ExpectBoxesReadInRussian(ui.Boxes(), shown, {file, "PEER02"});
  EXPECT_EQ(ui.Boxes().back().type, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(DocumentsWithSerial(ReadFileBytes(store), 2002), 1);
  // Skipped last, so the checks above still count on a file system without the flag.
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

}  // namespace
