// Certificate mode with the keys on a token: Keylib makes the key pair and the
// certificate object on the token, read back with pkcs11-tool, and the certificate file
// in the certificate folder, which stands whole or not at all; a refused PIN gives the
// token's wrong-PIN message. The token roads hold the lock of the folder they work in
// until their last box is gone.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/helpers/run_helpers.h"
#include "app/sheet/key_generation_page.h"
#include "base/file_failure_seam.h"
#include "platform/files/files.h"
#include "platform/ui/app.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/other_run.h"
#include "tests/app/russian_boxes.h"
#include "tests/app/runs/token_road/token_road_fixture.h"
#include "signature/token/attribute_template.h"
#include "tests/certificates/integration/run_command.h"

namespace {

namespace fs = std::filesystem;
using keylib_test::Quote;
using keylib_test::RunCommand;

// `text` with the letters that make each staging folder's name its own as "XXXXXX".
std::string StagingNamed(const std::string& text) {
  static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
  return std::regex_replace(text, staging, ".trovax-new-XXXXXX");
}

class CertificateOnTokenTest : public TokenRoadTest {
 protected:
  void SetUp() override {
    TokenRoadTest::SetUp();
    if (IsSkipped()) return;
    CertInfo& cert = config->cert;
    cert.serial = 9;
    cert.notBefore = 1700000000;
    cert.notAfter = 1800000000;
    for (int field : {1, 2, 4, 5, 6}) cert.subject[field] = "x";
    cert.subject[4] = "dealer9";
  }
  RunInput Certificate(const std::string& pin) {
    RunInput input;
    input.source = 2;
    input.folder = keys;
    input.phrase = input.repeat = pin;
    return input;
  }
  // Every entry under `folder` by its path: a file's bytes, or "<folder>".
  static std::map<std::string, std::string> Entries(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      entries[entry.path().string()] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<folder>";
    }
    return entries;
  }
  // `name` in capital letters: another spelling of it where case does not count.
  static std::string InCapitals(std::string name) {
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return name;
  }
  // The kinds of the objects on the token, one for each object.
  std::multiset<CK_ULONG> ObjectClasses() {
    std::multiset<CK_ULONG> classes;
    for (const auto& [label, objects] : TokenObjects()) {
      for (const TokenInspector::Attributes& object : objects) {
        const std::vector<uint8_t>& bytes = object.at(CKA_CLASS);
        CK_ULONG kind = 0;
        if (bytes.size() == sizeof kind) std::memcpy(&kind, bytes.data(), sizeof kind);
        classes.insert(kind);
      }
    }
    return classes;
  }
  // The bytes (DER) of the one certificate on the token.
  std::vector<uint8_t> CertificateOnTheToken() {
    TokenInspector token(EtTokenEngine, kTokenPin);
    AttributeTemplate search;
    search.Ulong(CKA_CLASS, CKO_CERTIFICATE);
    const std::vector<CK_OBJECT_HANDLE> found = token.Find(search);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::vector<uint8_t>() : token.Bytes(found[0], CKA_VALUE);
  }
  // The bytes (DER) of the certificate in the PEM file at `path`.
  std::vector<uint8_t> CertificateIn(const std::string& path) {
    const std::string der = dir.file("certificate.der");
    const auto converted = RunCommand("openssl x509 -outform der -in " + Quote(path) + " -out " + Quote(der));
    EXPECT_EQ(converted.status, 0) << converted.output;
    const std::string bytes = ReadFileBytes(der);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  // The names in `folder`.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  // The one folder the run made in the key folder.
  std::string CertificateFolder() {
    std::string found;
    for (const auto& entry : fs::directory_iterator(keys)) found = entry.path().string();
    return found;
  }
};

TEST_F(CertificateOnTokenTest, PutsTheKeyPairAndTheCertificateOnTheToken) {
  Expect("Keys have been successfully generated.", IDOK);
  GenerateOnToken(Certificate(kTokenPin));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, ApplicationName());  // entry 203 is empty
  const auto listed = RunCommand(std::string("pkcs11-tool --module ") + kSoftHsmModule +
                                 " --login --pin " + kTokenPin + " --list-objects --type cert");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("Certificate Object"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("dealer9"), std::string::npos) << listed.output;
  const std::string folder = CertificateFolder();
  const auto subject = RunCommand("openssl x509 -noout -subject -nameopt sname -in " +
                                  Quote(folder + "/" + fs::path(folder).filename().string() +
                                        "_certificate.pem"));
  EXPECT_EQ(subject.status, 0) << subject.output;
  EXPECT_NE(subject.output.find("CN=dealer9"), std::string::npos) << subject.output;
}

// The certificate folder is made whole beside its place and put there in one step;
// when that step fails, no folder stands and the box says what the token holds.
TEST_F(CertificateOnTokenTest, AFolderThatCannotBePutInPlaceIsNotThereAndTheBoxSaysWhatTheTokenHolds) {
  const std::string folder = MakeKeyFolderName(keys, config->cert).path;
  Expect("the certificate folder", IDOK);
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "/" + fs::path(folder).filename().string()});
    GenerateOnToken(Certificate(kTokenPin));
    EXPECT_TRUE(seam.Triggered());
  }
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(FormatText(LoadResString(470).c_str(), folder.c_str(), ""), 0), 0u) << BoxTexts()[0];
  EXPECT_TRUE(fs::is_empty(keys)) << "neither the folder nor its staging folder";
  const auto listed = RunCommand(std::string("pkcs11-tool --module ") + kSoftHsmModule +
                                 " --login --pin " + kTokenPin + " --list-objects --type cert");
  EXPECT_NE(listed.output.find("dealer9"), std::string::npos) << listed.output;
}

// Once the pair and its certificate are on the token, the certificate folder is put in
// place in one step, and then the run makes sure of it: no folder of its name in other
// letter case came beside it in that very moment, and the key folder is synced. When that
// fails, the folder is taken out again, and the box says that it could not be made (470).
// When it cannot be taken out again either (the moves fail from then on), it stays there
// whole, and one box says so, with the step that failed and why the folder could not be
// taken out (542), and says that the pair and its certificate are on the token: it is no
// folder that "could not be made". Either way the token holds the pair and the
// certificate, a folder that came stays as it was, and no staging folder is left.
TEST_F(CertificateOnTokenTest, AFolderWhoseNextStepFailsIsTakenOutOrTheBoxSaysItStays) {
  const std::string folder = MakeKeyFolderName(keys, config->cert).path;
  const std::string name = fs::path(folder).filename().string();
  const std::string otherCase = InCapitals(name);
  ASSERT_NE(otherCase, name);
  const std::string keysName = fs::path(keys).filename().string();
  enum class NextStep { SyncFails, OtherCaseComes };
  struct Case {
    const char* what;
    NextStep next;
    bool backFails;  // the folder cannot be taken out again
  } const cases[] = {
      {"the sync fails; the folder is taken out", NextStep::SyncFails, false},
      {"the sync fails, and so does every step after it", NextStep::SyncFails, true},
      {"a folder of the name in capitals comes; the folder is taken out", NextStep::OtherCaseComes, false},
      {"a folder of the name in capitals comes, and the moves fail from then on", NextStep::OtherCaseComes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    fs::remove_all(keys);
    fs::create_directories(keys);
    // What happens from the folder's move into place on. The sync that fails: the first
    // sync of the key folder. With every step after it failing too: counting every step
    // from the move on, 1 the listing that looks for another spelling of the name, 2 the
    // sync, then the move back. The moves that fail: every rename from then on, the move
    // back first.
    std::optional<FileFailurePlan> after;
    if (c.next == NextStep::SyncFails) {
      after = c.backFails ? FileFailurePlan{.failAtStep = 2, .keepsFailing = true, .errorNumber = EIO}
                          : FileFailurePlan{.failAtStep = 1,
                                            .pathSuffix = "/" + keysName,
                                            .onlyStep = FileStep::SyncFolder,
                                            .errorNumber = EIO};
    } else if (c.backFails) {
      after = FileFailurePlan{.failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Rename, .errorNumber = EIO};
    }
    bool moved = false;
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; });
    {
      // The move of the folder into place, by where it goes.
      FileFailureSeam seam({.failAtStep = 1,
                            .pathSuffix = "/" + keysName + "/" + name,
                            .onlyStep = FileStep::Rename,
                            .beforeStep = [&] {
                              moved = true;
                              if (c.next == NextStep::OtherCaseComes) {
                                fs::create_directory(keys + "/" + otherCase);
                                WriteFileBytes(keys + "/" + otherCase + "/notes.txt", "the user's notes");
                              }
                              if (after) SetFileFailurePlan(after);
                            }});
      GenerateOnToken(Certificate(kTokenPin));
      EXPECT_TRUE(seam.Triggered());
    }
    ui.AnswerBoxesBy({});
    ASSERT_TRUE(moved) << "the folder was never moved into place";
    ASSERT_EQ(BoxTexts().size(), shown + 1) << "one box";
    const std::string reason =
        c.next == NextStep::SyncFails
            ? FormatText(LoadResString(489).c_str(), keys.c_str(), SystemErrorText(EIO).c_str())
            : FormatText(LoadResString(514).c_str(), keys.c_str(), otherCase.c_str());
    const std::string staged = keys + "/.trovax-new-XXXXXX/" + name;
    const std::string notBack =
        FormatText(LoadResString(488).c_str(), folder.c_str(), staged.c_str(), SystemErrorText(EIO).c_str());
    EXPECT_EQ(StagingNamed(BoxTexts().back()),
              c.backFails ? FormatText(LoadResString(542).c_str(), folder.c_str(), (reason + "\n" + notBack).c_str())
                          : FormatText(LoadResString(470).c_str(), folder.c_str(), reason.c_str()));
    std::set<std::string> left;
    if (c.backFails) left.insert(name);
    if (c.next == NextStep::OtherCaseComes) left.insert(otherCase);
    EXPECT_EQ(Names(keys), left) << "no staging folder";
    if (c.next == NextStep::OtherCaseComes) {
      EXPECT_EQ(Entries(keys + "/" + otherCase),
                (std::map<std::string, std::string>{{keys + "/" + otherCase + "/notes.txt", "the user's notes"}}));
    }
    EXPECT_EQ(ObjectClasses(), (std::multiset<CK_ULONG>{CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE}));
    // The folder that stays holds the certificate on the token.
    if (c.backFails) {
      EXPECT_EQ(CertificateIn(folder + "/" + name + "_certificate.pem"), CertificateOnTheToken());
    }
  }
}

// The certificate folder goes in whole under its name, which must be free in every
// spelling in the folder it goes into. The page names a free one at the click; a file
// that comes under it, in any letter case, in the moment after (as the run takes the
// folder's lock) stops the run before anything is made, with the box naming the file as
// it is spelled. Nothing is made on the token, neither a pair nor a certificate, and
// nothing new in the folder.
TEST_F(CertificateOnTokenTest, ATakenCertificateFolderNameStopsTheRunBeforeAnythingIsMade) {
  PutKeyPair(4711, "DEALER7");  // the token is not empty: each of its objects must stay
  const auto objects = TokenObjects();
  ASSERT_EQ(objects.size(), 1u);
  const std::string folder = MakeKeyFolderName(keys, config->cert).path;
  const std::string name = fs::path(folder).filename().string();
  const std::string otherCase = InCapitals(name);
  ASSERT_NE(otherCase, name);
  struct Case {
    const char* what;
    std::string taken;  // the file's name, which the box gives
  } const cases[] = {
      {"a file of that name", name},
      {"a file of that name in other letter case", otherCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keys);
    fs::create_directories(keys);
    std::map<std::string, std::string> files;
    const size_t generated = shim->generatedPublic.size();
    const size_t created = shim->created.size();
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; });
    GenerateOnToken(Certificate(kTokenPin), [&](CMyPropertySheet&) {
      SetFileFailurePlan(FileFailurePlan{.failAtStep = 1, .onlyStep = FileStep::Lock, .beforeStep = [&] {
                                           WriteFileBytes(keys + "/" + c.taken, "the user's file");
                                           files = Entries(keys);
                                         }});
    });
    SetFileFailurePlan(std::nullopt);
    ui.AnswerBoxesBy({});
    ASSERT_FALSE(files.empty()) << "the run took no lock";
    ASSERT_EQ(BoxTexts().size(), shown + 1);
    const std::string reason = FormatText(LoadResString(514).c_str(), keys.c_str(), c.taken.c_str());
    EXPECT_EQ(BoxTexts().back(), FormatText(LoadResString(469).c_str(), folder.c_str(), reason.c_str()));
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(shim->generatedPublic.size(), generated);
    EXPECT_EQ(shim->created.size(), created);
    EXPECT_EQ(Entries(keys), files);
  }
}

// A folder whose name differs from the page's only in letter case is a folder of that
// name, as the file systems key folders are made on find it: the page takes the next
// numbered name free in every spelling, the run makes its certificate folder there, and
// the user's folders stay as they were.
TEST_F(CertificateOnTokenTest, AFolderOfTheNameInOtherLetterCaseMakesThePageTakeTheNextNumber) {
  const std::string name = fs::path(MakeKeyFolderName(keys, config->cert).path).filename().string();
  struct Case {
    const char* what;
    std::vector<std::string> users;  // the user's folders
    std::string made;                // the name the certificate folder gets
  } const cases[] = {
      {"the name in other letter case", {InCapitals(name)}, name + "1"},
      {"the name, and its first number in other letter case", {name, InCapitals(name + "1")}, name + "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    fs::remove_all(keys);
    fs::create_directories(keys);
    for (const std::string& user : c.users) {
      fs::create_directory(keys + "/" + user);
      WriteFileBytes(keys + "/" + user + "/notes.txt", "the user's notes");
    }
    const auto users = Entries(keys);
    const size_t shown = BoxTexts().size();
    Expect(LoadResString(201), IDOK);
    GenerateOnToken(Certificate(kTokenPin));
    ASSERT_EQ(BoxTexts().size(), shown + 1);
    EXPECT_EQ(BoxTexts().back(), LoadResString(201));
    const std::string made = keys + "/" + c.made;
    EXPECT_TRUE(fs::is_regular_file(made + "/" + c.made + "_certificate.pem"));
    auto after = Entries(keys);
    std::erase_if(after, [&](const auto& entry) { return entry.first.rfind(made, 0) == 0; });
    EXPECT_EQ(after, users) << "the user's folders as they were, and nothing else new";
  }
}

TEST_F(CertificateOnTokenTest, ARefusedPinGivesTheTokensWrongPinMessage) {
  Expect("Device road\nIncorrect code phrase selected!\n", IDOK);
  GenerateOnToken(Certificate("4321"));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find("Error code"), std::string::npos) << BoxTexts()[0];
  const auto listed = RunCommand(std::string("pkcs11-tool --module ") + kSoftHsmModule +
                                 " --login --pin " + kTokenPin + " --list-objects");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output.find("Object"), std::string::npos) << listed.output;
}

// One run at a time in a folder: the run holds the lock of the folder it works in to its
// very end, on the key-card road (the key folder) as in certificate mode (the folder that
// receives the certificate folder). While its last box, the success box, is up, another
// run of the program is refused the folder; once the run is over, another gets it.
TEST_F(CertificateOnTokenTest, TheFolderStaysLockedUntilTheLastBoxIsGone) {
  struct Case {
    const char* road;
    RunInput input;
  } const cases[] = {
      {"key card", OnToken("DEALER7", 4711)},
      {"certificate", Certificate(kTokenPin)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    const size_t shown = BoxTexts().size();
    std::optional<bool> otherGotIt;
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text.find("Keys have been successfully generated.") == 0) {
        otherGotIt = OtherRun(keys).Held();
      }
      return IDOK;
    });
    GenerateOnToken(c.input);
    ui.AnswerBoxesBy({});
    ASSERT_EQ(BoxTexts().size(), shown + 1);
    ASSERT_TRUE(otherGotIt.has_value()) << BoxTexts().back();
    EXPECT_FALSE(*otherGotIt) << "another run got the folder while the success box was up";
    EXPECT_TRUE(OtherRun(keys).Held()) << "the folder is still locked after the run";
  }
}

// A Russian user reads Russian in certificate mode on a token: the success, every
// refusal, and the box that says a certificate folder put in place stays, the system's
// own text for a failure included; only the paths, the names and the token's label stand
// as they are.
TEST_F(CertificateOnTokenTest, ARussianUserReadsEveryBoxInRussian) {
  const std::string folder = MakeKeyFolderName(keys, config->cert).path;
  const std::string name = fs::path(folder).filename().string();
  const std::string otherCase = InCapitals(name);
  RussianUser russian;
  enum class Failure { FrozenFolder, NameTaken, WrongPin, FolderNotPutInPlace, FolderStays };
  const struct {
    const char* what;
    Failure failure;
    int error;      // whose text in the user's language the box gives; 0: none
    unsigned text;  // the text the box is, with the folder and the reasons; 0: not checked here
  } failures[] = {
      {"the name of the certificate folder taken", Failure::NameTaken, 0, 0},
      {"a wrong PIN", Failure::WrongPin, 0, 0},
      {"the folder takes nothing new", Failure::FrozenFolder, EPERM, 0},
      // The pair and the certificate are on the token by then.
      {"the certificate folder cannot be put in place", Failure::FolderNotPutInPlace, EIO, 470},
      // A folder of the name in capitals comes as the folder is put in place, and the
      // folder cannot be taken out again.
      {"the certificate folder put in place stays", Failure::FolderStays, EIO, 542},
  };
  bool frozenSkipped = false;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    fs::remove_all(keys);
    fs::create_directories(keys);
    RunInput input = Certificate(kTokenPin);
    std::optional<ImmutableFolder> frozen;
    std::optional<FileFailureSeam> seam;
    bool set = true;
    switch (f.failure) {
      case Failure::FrozenFolder:
        set = frozen.emplace(keys).Set();
        break;
      case Failure::NameTaken:
        WriteFileBytes(folder, "the user's file");
        break;
      case Failure::WrongPin:
        input.phrase = input.repeat = "4321";
        break;
      case Failure::FolderNotPutInPlace:
        seam.emplace(FileFailurePlan{.failAtStep = 1, .pathSuffix = "/" + name});
        break;
      case Failure::FolderStays:
        // The move of the folder into place; then every rename fails, the move back first.
        seam.emplace(FileFailurePlan{.failAtStep = 1,
                                     .pathSuffix = "/" + fs::path(keys).filename().string() + "/" + name,
                                     .onlyStep = FileStep::Rename,
                                     .beforeStep = [&] {
                                       fs::create_directory(keys + "/" + otherCase);
                                       SetFileFailurePlan(FileFailurePlan{.failAtStep = 1,
                                                                          .keepsFailing = true,
                                                                          .onlyStep = FileStep::Rename,
                                                                          .errorNumber = EIO});
                                     }});
        break;
    }
    if (!set) {
      frozenSkipped = true;
      continue;
    }
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; });
    GenerateOnToken(input);
    ui.AnswerBoxesBy({});
    if (seam) {
      EXPECT_TRUE(seam->Triggered());
      seam.reset();
    }
    frozen.reset();
    ASSERT_EQ(BoxTexts().size(), shown + 1);
    const std::string box = BoxTexts().back();
    if (f.error != 0) {
      EXPECT_NE(box.find(SystemErrorText(f.error)), std::string::npos) << box;
    }
    if (f.text != 0) {
      EXPECT_EQ(box.rfind(FormatText(LoadResString(f.text).c_str(), folder.c_str(), ""), 0), 0u) << box;
    }
    if (f.failure == Failure::FolderStays) {
      EXPECT_TRUE(fs::is_directory(folder));
    }
    std::vector<std::string> named = {keys, folder, name, otherCase, "road"};
    static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
    for (std::sregex_iterator it(box.begin(), box.end(), staging), end; it != end; ++it) {
      named.push_back(keys + "/" + it->str() + "/" + name);
      named.push_back(keys + "/" + it->str());
    }
    ExpectBoxesReadInRussian(ui.Boxes(), shown, named);
  }

  { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
  fs::remove_all(keys);
  fs::create_directories(keys);
  const size_t shown = BoxTexts().size();
  ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; });
  GenerateOnToken(Certificate(kTokenPin));
  ui.AnswerBoxesBy({});
  ASSERT_EQ(BoxTexts().size(), shown + 1);
  EXPECT_EQ(BoxTexts().back(), LoadResString(201));
  ExpectBoxesReadInRussian(ui.Boxes(), shown, {});
  EXPECT_TRUE(fs::is_directory(folder));
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

}  // namespace
