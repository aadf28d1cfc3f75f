// A user's key set is replaced all or nothing, on every road that replaces several
// files. Every file step of a replacing run fails in turn; then the run is ended at
// every step, as a kill would end it, and a new run looks at the folder. After each the
// folder holds the whole old set byte for byte or the whole new set, no staging folder
// is left, and success is shown only for a whole new set. A certificate folder is new
// for each run: it is there whole or not at all. On every road the user's files stay
// whatever their names, the folder is the run's until its last box, a file system that
// cannot lock folders still gets its keys, and an old key file that cannot be looked at
// keeps the old set. What holds a key file's name but is no file, two spellings of one
// name, and a sibling configuration that cannot be taken stop a run before its first
// question; key files spelled otherwise are replaced and recorded as they are spelled.
// What came or changed in the folder while a question was open is never replaced: a run
// replaces only what its look found. So is random.bin, written after the keys: what came
// under its name stays, the keys and records are made, and the success box says so. A
// killed run's staging folder is put right by its commit record, whether it carries its
// mark or not, and whichever version wrote it; a new file of it that the user changed
// since stays and is named: before every new file was in, nothing moves until the user
// has moved that file away.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/compact/compact_generator_dialog.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/sheet/key_generation_page.h"
#include "binding/key_hard_anchor.h"
#include "platform/registry/reg_key.h"
#include "platform/text/cp1251.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_operations.h"
#include "signature/keys/signatures.h"
#include "tests/app/ended_step.h"
#include "tests/app/file_changes.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/other_account.h"
#include "tests/app/other_run.h"
#include "tests/app/recovery_box.h"
#include "tests/app/step_names.h"
#include "tests/app/runs/generate_run/run_fixture.h"
#include "tests/app/russian_boxes.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOldSerial = 11111111;
constexpr uint32_t kNewSerial = 22222222;
constexpr const char* kPfx = "Pfx-Pass#2024";
constexpr const char* kCompactUser = "ALICE01";
constexpr uint32_t kCompactSerial = 12345678;

enum class Road { KeyFiles, BoundKeyFiles, StartedBySibling, NetworkKeys, Certificate, Compact };

const char* Name(Road road) {
  static const char* names[] = {"key files",   "bound key files", "started by the sibling program",
                                "network keys", "certificate",     "compact dialog"};
  return names[static_cast<int>(road)];
}

// Entries of the user's in the folder a run works in, named like what a run makes or
// leaves: a writer's temporary file, a staging folder. Whatever their names, they stay
// as they are; only an empty folder of a staging folder's very shape, which holds nothing
// to lose, may go, as a staging folder of a run cut short before its mark would.
enum class Kind { File, Link, Folder, FolderWithOwnNameFile, EmptyFolder, EmptyFolderThatStays };
const struct LookAlike {
  const char* name;
  Kind kind;
  const char* ownNameFile = nullptr;  // FolderWithOwnNameFile: what its file named as the folder holds
} kLookAlikes[] = {
    {".notes.tmp-backup", Kind::File},
    {".thesis.tex.tmp-draft1", Kind::File},
    {".random.bin.tmp-old-copy", Kind::File},  // a file the run writes, but not the writer's shape
    {".pubkeys.key.tmp-2019", Kind::File},
    {".secret.key.tmp-a1B2c3", Kind::Link},  // the writer's very shape, but a link to a file elsewhere
    {".random.bin.tmp-Q7w8E9", Kind::Link},
    {".trovax-new-keys-of-2019", Kind::Folder},
    {".trovax-new-backup", Kind::Folder},  // a staging folder's very shape, but without its mark
    {".trovax-new-q1w2e3", Kind::File},    // a staging folder's very name, but a file
    {".trovax-new-r4t5y6", Kind::EmptyFolder},
    // A staging folder's very shape with a file named as the folder, which is no mark: a
    // list of the user's, and a mark's words with another folder's name (one copied by
    // hand from a staging folder).
    {".trovax-new-photos", Kind::FolderWithOwnNameFile, "my photo list"},
    {".trovax-new-bbbbbb", Kind::FolderWithOwnNameFile, "trovax staging folder\n.trovax-new-aaaaaa\n"},
    // Named like staging folders, a letter short or over: empty, they are the user's all
    // the same.
    {".trovax-new-a1b2c", Kind::EmptyFolderThatStays},
    {".trovax-new-a1b2c3d", Kind::EmptyFolderThatStays},
};

bool IsLookAlike(const std::string& name) {
  return std::any_of(std::begin(kLookAlikes), std::end(kLookAlikes),
                     [&](const LookAlike& l) { return name == l.name; });
}

// The staging folders of runs in `folder`: ".trovax-new-" and six letters or digits, a
// folder, and none of the user's look-alikes.
std::vector<std::string> StagingFolders(const std::string& folder) {
  std::vector<std::string> found;
  if (!fs::is_directory(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 18 && name.rfind(".trovax-new-", 0) == 0 && entry.is_directory() && !entry.is_symlink() &&
        !IsLookAlike(name)) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

bool HasStagingFolder(const std::string& folder) { return !StagingFolders(folder).empty(); }

// What a link of `folder` named `name` points at, elsewhere.
std::string LinkedFile(const std::string& folder, const char* name) {
  return fs::path(folder).parent_path().string() + "/elsewhere/" + (name + 1);
}

// What a folder of the user's of kind FolderWithOwnNameFile holds.
std::map<std::string, std::string> OwnNameFileFolder(const LookAlike& l) {
  return {{l.name, l.ownNameFile}, {"thesis.odt", "my thesis"}};
}

void PlantLookAlikes(const std::string& folder) {
  for (const LookAlike& l : kLookAlikes) {
    const std::string path = folder + "/" + l.name;
    switch (l.kind) {
      case Kind::File:
        WriteFileBytes(path, std::string("mine: ") + l.name);
        break;
      case Kind::Link:
        fs::create_directories(fs::path(LinkedFile(folder, l.name)).parent_path());
        WriteFileBytes(LinkedFile(folder, l.name), std::string("linked: ") + l.name);
        fs::create_symlink(LinkedFile(folder, l.name), path);
        break;
      case Kind::Folder:
        fs::create_directory(path);
        WriteFileBytes(path + "/secret.key", "kept by hand");
        break;
      case Kind::FolderWithOwnNameFile:
        fs::create_directory(path);
        for (const auto& [name, bytes] : OwnNameFileFolder(l)) WriteFileBytes(path + "/" + name, bytes);
        break;
      case Kind::EmptyFolder:
      case Kind::EmptyFolderThatStays:
        fs::create_directory(path);
        break;
    }
  }
}

void CheckLookAlikes(const std::string& folder) {
  for (const LookAlike& l : kLookAlikes) {
    SCOPED_TRACE(l.name);
    const std::string path = folder + "/" + l.name;
    switch (l.kind) {
      case Kind::File:
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(ReadFileBytes(path), std::string("mine: ") + l.name);
        break;
      case Kind::Link:
        ASSERT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path).string(), LinkedFile(folder, l.name));
        EXPECT_EQ(ReadFileBytes(LinkedFile(folder, l.name)), std::string("linked: ") + l.name);
        break;
      case Kind::Folder:
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(FolderContents(path), (std::map<std::string, std::string>{{"secret.key", "kept by hand"}}));
        break;
      case Kind::FolderWithOwnNameFile:
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(FolderContents(path), OwnNameFileFolder(l));
        break;
      case Kind::EmptyFolder:
        if (fs::exists(fs::symlink_status(path))) {
          EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
          EXPECT_TRUE(FolderContents(path).empty()) << "nothing goes into a folder of the user's";
        }
        break;
      case Kind::EmptyFolderThatStays:
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(path)));
        EXPECT_TRUE(FolderContents(path).empty()) << "nothing goes into a folder of the user's";
        break;
    }
  }
}

// What a folder holds: files by their bytes, links by what they name, folders by what
// they hold, pipes as such (and by identity, never opened).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    std::string& what = entries[entry.path().filename().string()];
    if (fs::is_symlink(status)) {
      what = "-> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_fifo(status)) {
      struct stat st {};
      EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
      what = "<pipe " + std::to_string(st.st_ino) + ">";
    } else if (fs::is_directory(status)) {
      what = "<dir>\n";
      for (const auto& [name, bytes] : FolderContents(entry.path().string())) what += name + ": " + bytes + "\n";
    } else {
      what = ReadFileBytes(entry.path().string());
    }
  }
  return entries;
}

// `name` with the case of each letter turned.
std::string OtherCase(std::string name) {
  for (char& c : name) c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  return name;
}

// The same number of bytes, each other than in `bytes`.
std::string OtherBytesOfTheSameSize(std::string bytes) {
  for (char& c : bytes) c = char(c ^ 0x20);
  return bytes;
}

// The names of a key set's files in a folder.
struct KeySpelling {
  std::string secret = "secret.key";
  std::string iks = "Public.iks";
  std::string store = "pubkeys.key";
};

// "secret.key" opens with the phrase as the key `serial`, and "Public.iks" and the key
// `serial` of "pubkeys.key" are its public key: what it signs, they check.
bool KeyFilesAreOneSet(const std::string& folder, const std::string& phrase, uint32_t serial, bool anchored,
                       const KeySpelling& names = {}) {
  SecureString bytes;
  if (!Utf8ToCp1251(phrase, bytes)) return false;
  KeyHardAnchor anchor(anchored);
  KeyHandle secret{}, iks{}, stored{};
  const std::string secretPath = folder + "/" + names.secret, iksPath = folder + "/" + names.iks,
                    storePath = folder + "/" + names.store;
  bool ok = anchor.OpenSecretKeyFile(0, secretPath.c_str(), bytes.c_str(), &secret) == 0 &&
            anchor.WasAnchored() == int(anchored) && secret.serial == serial &&
            OpenPublicKeyFromFile(0, iksPath.c_str(), 0, &iks, nullptr) == 0 && iks.serial == serial &&
            OpenPublicKeyFromFile(0, storePath.c_str(), serial, &stored, &iks) == 0;
  if (ok) {
    const uint8_t order[] = "Payment order 1";
    char text[2048];
    CryptoEngine* engine = EngineRecordForTesting(RsarefEngine);
    int n = MakeSignature(order, sizeof order, &secret, text, sizeof text, nullptr, nullptr, engine, HashTypeSha256);
    ok = n > 0 && CheckSignature(order, sizeof order, text, n, &iks, nullptr, nullptr, engine) == 0;
  }
  for (KeyHandle* key : {&secret, &iks, &stored}) (void)CloseKey(key);
  return ok;
}

// The certificate folder's private key (bound to this computer) opens with the phrase,
// the certificate is its certificate, and the PKCS#12 file holds the same certificate
// under its password.
bool CertificateFilesAreOneSet(const std::string& folder, const std::string& phrase) {
  const std::string base = folder + "/" + fs::path(folder).filename().string();
  KeyHardAnchor anchor(true);
  std::optional<AnchoredFileText> pem = anchor.ReadAnchoredFile((base + "_private_key.pem").c_str());
  if (!pem || pem->wasAnchored != 1) return false;
  const std::string certText = ReadFileBytes(base + "_certificate.pem");
  const std::string pfxBytes = ReadFileBytes(base + "_certificate.pfx");
  auto bio = [](const void* bytes, size_t size) {
    return std::unique_ptr<BIO, decltype(&BIO_free)>(BIO_new_mem_buf(bytes, int(size)), BIO_free);
  };
  auto keyBio = bio(pem->text.data(), pem->text.size());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, const_cast<char*>(phrase.c_str())), EVP_PKEY_free);
  auto certBio = bio(certText.data(), certText.size());
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  auto pfxBio = bio(pfxBytes.data(), pfxBytes.size());
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> pfx(d2i_PKCS12_bio(pfxBio.get(), nullptr), PKCS12_free);
  if (!key || !cert || !pfx || X509_check_private_key(cert.get(), key.get()) != 1) return false;
  EVP_PKEY* pfxKey = nullptr;
  X509* pfxCert = nullptr;
  bool ok = PKCS12_parse(pfx.get(), kPfx, &pfxKey, &pfxCert, nullptr) == 1 && X509_cmp(cert.get(), pfxCert) == 0;
  EVP_PKEY_free(pfxKey);
  X509_free(pfxCert);
  return ok;
}

// The sibling program's configuration before a run: the entries that name the key files.
constexpr const char* kSiblingConfig =
    "<configuration>\n  <appSettings>\n"
    "    <add key=\"ServerPubKeysPath\" value=\"old\" />\n"
    "    <add key=\"UserPubKeyPath\" value=\"old\" />\n"
    "    <add key=\"UserSecKeyPath\" value=\"old\" />\n"
    "    <add key=\"User secret key path\" value=\"old\" />\n"
    "  </appSettings>\n</configuration>\n";

struct Outcome {
  bool success = false;            // the run said the keys were made
  std::vector<std::string> boxes;  // what it showed
  std::string status;              // the compact dialog's status line, as the run left it
};

class KeySetCommitTest : public GenerateRunTest {
 protected:
  void SetUp() override {
    GenerateRunTest::SetUp();
    if (const char* home = getenv("HOME")) savedHome_ = home;
    AnswerAsUsual();
  }
  void TearDown() override {
    ui.AnswerBoxesBy(nullptr);
    if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
    config->keySize = 0;
    GenerateRunTest::TearDown();
  }

  // The road's settings and the keys its folder holds before.
  void Prepare(Road road) {
    road_ = road;
    folder_ = road == Road::Compact ? dir.file("home/" + std::string(kCompactUser)) : keys;
    fs::create_directories(folder_);
    switch (road) {
      case Road::StartedBySibling:
        config->startedByQuentrix = true;
        break;
      case Road::NetworkKeys:
        config->importKey = 1;
        break;
      case Road::Certificate: {
        CertInfo& cert = config->cert;
        cert.serial = 7;
        cert.notBefore = 1700000000;
        cert.notAfter = 1800000000;
        const char* subject[] = {"RU", "Moscow", "Dealer Ltd", "", "dealer9", "Ivanov", "Ivan"};
        for (size_t i = 0; i < std::size(subject); ++i) cert.subject[i] = subject[i];
        // The page names a fresh folder in the key folder for each run: this one while it
        // does not exist. There is no earlier set: the folder is not there.
        folder_ = MakeKeyFolderName(keys, cert).path;
        fs::remove_all(folder_);
        return;
      }
      case Road::Compact:
        setenv("HOME", dir.file("home").c_str(), 1);
        config->keySize = 1024;
        presets_.emplace(CompactPresets{kCompactUser, std::to_string(kCompactSerial)});
        break;
      default:
        break;
    }
    Outcome first = Run(kOldSerial, "Old-phrase1!");
    ASSERT_TRUE(first.success) << (first.boxes.empty() ? "" : first.boxes.back());
    // An extra of the old set that the new one makes obsolete.
    if (road != Road::Certificate && road != Road::Compact) WriteFileBytes(folder_ + "/private.key", "old private key");
    old_ = FolderContents(folder_);
  }

  // A run on the folder with `serial` (the key card's) and the phrase, which replaces
  // the keys there (or, when `replace` is false, stops at the question).
  Outcome Run(uint32_t serial, const std::string& phrase, bool replace = true) {
    replace_ = replace;
    if (road_ == Road::StartedBySibling && siblingConfig_) WriteFileBytes(cwd.file(*siblingConfig_), kSiblingConfig);
    const size_t before = ui.Boxes().size();
    Outcome outcome;
    if (road_ == Road::Compact) {
      LightTrovax dialog;
      EXPECT_TRUE(dialog.CreateFromTemplate(nullptr));
      dialog.ShowWindow(SW_SHOW);
      EXPECT_TRUE(UserType(dialog.m_hWnd->Child(LightTrovax::kPassword), phrase));
      EXPECT_TRUE(UserType(dialog.m_hWnd->Child(LightTrovax::kRepeat), phrase));
      EXPECT_TRUE(UserClick(dialog.m_hWnd->Child(LightTrovax::kGenerate)));
      PumpPostedMessages();
      outcome.status = dialog.GetDlgItemText(LightTrovax::kStatus);
      outcome.success = outcome.status == LoadResString(201);
      dialog.DestroyWindow();
    } else {
      RunInput input = FromFile("USER01", serial, folder_);
      input.phrase = input.repeat = phrase;
      if (road_ == Road::BoundKeyFiles || road_ == Road::Certificate || askLink_) input.link = 1;
      if (road_ == Road::NetworkKeys) input.country = 0;
      if (road_ == Road::Certificate) {
        input.source = 2;
        input.pfx = kPfx;
        input.folder = keys;
      }
      Generate(input);
    }
    for (size_t i = before; i < ui.Boxes().size(); ++i) {
      outcome.boxes.push_back(ui.Boxes()[i].text);
      if (ui.Boxes()[i].text.rfind(LoadResString(201), 0) == 0) outcome.success = true;
    }
    return outcome;
  }

  // Every question of a replacing run is answered as the test says; every other box OK.
  int UsualAnswer(const MessageBoxRequest& box) const {
    if ((box.type & MB_TYPEMASK) == MB_YESNO) return replace_ ? IDYES : IDNO;
    return IDOK;
  }
  void AnswerAsUsual() {
    ui.AnswerBoxesBy([this](const MessageBoxRequest& box) { return UsualAnswer(box); });
  }

  // The questions a run asks before it changes the folder: whether the keys there go,
  // and whether the new ones are bound to this computer (the bound and certificate
  // roads). Their texts in the user's language.
  enum class Question { Replace, Link };
  bool Asks(const MessageBoxRequest& box, Question question) const {
    if (question == Question::Link) return box.text == LoadResString(219) || box.text == LoadResString(220);
    return box.text == ReplaceQuestion();
  }
  std::string ReplaceQuestion() const {
    return road_ == Road::Compact ? FormatText(LoadResString(403).c_str(), folder_.c_str())
                                  : LoadResString(188) + folder_ + LoadResString(189);
  }

  // While `question` is open (the first time it is asked), `change` acts on the folder,
  // as the user or a program of theirs would; every box is answered as usual. What the
  // work folder then holds is kept in afterChange_.
  void ChangeWhileAsked(Question question, std::function<void()> change) {
    changedWhileAsked_ = false;
    ui.AnswerBoxesBy([this, question, change = std::move(change)](const MessageBoxRequest& box) {
      if (!changedWhileAsked_ && Asks(box, question)) {
        change();
        changedWhileAsked_ = true;
        afterChange_ = Snapshot(WorkFolder());
      }
      return UsualAnswer(box);
    });
  }

  // Run() that names the moves of the folder's files aside, into a staging folder (where
  // each is kept under its name and ".kept"), in their order.
  Outcome RunNamingMovesAside(std::vector<std::string>* moved) {
    moved->clear();
    // The seam acts just before the next such move, names it, and is put in force again.
    std::function<void()> name;
    auto plan = [&] {
      return FileFailurePlan{.failAtStep = 1, .pathSuffix = ".kept", .onlyStep = FileStep::Rename, .beforeStep = name};
    };
    name = [&] {
      moved->push_back(StepNamed(FileFailureStep(), WorkFolder()));
      SetFileFailurePlan(plan());
    };
    FileFailureSeam moves(plan());
    return Run(kNewSerial, "New-phrase2!");
  }

  // Every move into the place of random.bin fails: the new one's, written after the keys,
  // and the move back of what the folder held under that name.
  FileFailurePlan RandomBinCannotBeMovedBack() const {
    return {.failAtStep = 1,
            .pathSuffix = folder_ + "/random.bin",
            .keepsFailing = true,
            .onlyStep = FileStep::Rename,
            .errorNumber = EIO};
  }
  // The last box of a run under RandomBinCannotBeMovedBack(), in the user's language:
  // the keys are kept, random.bin is not written, and what the folder held under its name
  // is kept in `staging` for the next run.
  std::string RandomBinNotMovedBackBox(const std::string& staging) const {
    const std::string random = folder_ + "/random.bin";
    auto notMoved = [&](const std::string& from) {
      return FormatText(LoadResString(488).c_str(), from.c_str(), random.c_str(), SystemErrorText(EIO).c_str());
    };
    const std::string reason = notMoved(staging + "/random.bin") + "\n" + notMoved(staging + "/random.bin.kept");
    const std::string kept = FormatText(LoadResString(541).c_str(), reason.c_str(), staging.c_str());
    return LoadResString(372) + FormatText(LoadResString(368).c_str(), kept.c_str());
  }

  // The folder the run works in: the key folder, or the one that takes the certificate
  // folder.
  std::string WorkFolder() const { return road_ == Road::Certificate ? keys : folder_; }

  // The names of the key files the road's run looks for in its folder, as it writes them.
  std::vector<std::string> KeyFileNames() const {
    if (road_ == Road::Compact) return {"secret.key", "pubkeys.key", "Public.iks"};
    return {"secret.key", "pubkeys.key", "Public.iks", "random.bin", "private.key"};
  }

  // The registry value that tells the payment software where the secret key is: the
  // wizard's for the card's owner, the compact dialog's of today.
  std::string KeyPathValueName() const {
    if (road_ != Road::Compact) return "Key: USER01";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y.%m.%d", &local);
    return std::string("Pellund ") + date;
  }
  std::optional<std::string> KeyPathValue() const {
    CRegKey key;
    std::string value;
    if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success ||
        key.QueryStringValue(KeyPathValueName(), value) != RegStatus::Success) {
      return std::nullopt;
    }
    return value;
  }

  // The old set, whatever look-alikes of the user's lie beside it.
  bool OldSetInPlace() {
    if (road_ == Road::Certificate) return !fs::exists(folder_);
    std::map<std::string, std::string> now = FolderContents(folder_);
    std::erase_if(now, [](const auto& entry) { return IsLookAlike(entry.first); });
    return now == old_;
  }

  // Whether the road's keys are bound to this computer. Asked to bind them, the sibling
  // program's road makes unbound keys all the same.
  bool Bound() const {
    return road_ == Road::BoundKeyFiles || (askLink_ && road_ != Road::StartedBySibling && road_ != Road::Compact);
  }

  // The folder holds the whole new set of the run with kNewSerial and "New-phrase2!".
  bool NewSetInPlace(const KeySpelling& names = {}) {
    switch (road_) {
      case Road::Certificate:
        return CertificateFilesAreOneSet(folder_, "New-phrase2!");
      case Road::Compact:
        return KeyFilesAreOneSet(folder_, "New-phrase2!", kCompactSerial, false, names);
      default:
        return KeyFilesAreOneSet(folder_, "New-phrase2!", kNewSerial, Bound(), names);
    }
  }

  void RestoreOldSet() {
    fs::remove_all(WorkFolder());
    fs::create_directories(WorkFolder());
    if (road_ == Road::Certificate) return;
    for (const auto& [name, bytes] : old_) WriteFileBytes(folder_ + "/" + name, bytes);
  }

  // What every run must leave; `outcome` is the run that left it, a replacing one or
  // (`replacing` false) one stopped at its question.
  void CheckFolder(const Outcome& outcome, bool replacing = true) {
    EXPECT_FALSE(HasStagingFolder(WorkFolder()));
    const bool oldSet = OldSetInPlace();
    const bool newSet = NewSetInPlace();
    EXPECT_TRUE(oldSet || newSet) << "a mixed set";
    if (outcome.success) {
      EXPECT_TRUE(newSet) << "success without the new keys";
    }
    if (replacing && !outcome.success) {
      EXPECT_FALSE(outcome.boxes.empty()) << "a failure no box told of";
    }
    // A failure after the new keys are in place says that they are kept.
    if (replacing && newSet && !outcome.success && road_ != Road::Compact) {
      ASSERT_FALSE(outcome.boxes.empty());
      EXPECT_NE(outcome.boxes.back().find(LoadResString(372)), std::string::npos) << outcome.boxes.back();
    }
  }

  void FailEveryStep(Road road) {
    Prepare(road);
    std::set<std::string> failed;  // each step the seam failed
    std::vector<std::string> oldKeysKept;  // the steps of the commit whose failure was told as such
    long long step = 1;
    for (; step < 1000; ++step) {
      SCOPED_TRACE(std::string(Name(road)) + ", failed step " + std::to_string(step));
      RestoreOldSet();
      Outcome outcome;
      bool triggered = false;
      std::string failedStep;
      {
        FileFailureSeam seam({.failAtStep = step});
        outcome = Run(kNewSerial, "New-phrase2!");
        triggered = seam.Triggered();
        failedStep = StepNamed(seam.Step(), WorkFolder());
      }
      CheckFolder(outcome);
      if (!triggered) {
        EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
        EXPECT_TRUE(NewSetInPlace());
        break;
      }
      failed.insert(failedStep);
      // The certificate road's commit is one rename and the sync of its folder.
      const unsigned keptText = road == Road::Certificate ? 469 : 440;
      const std::string kept = LoadResString(keptText).substr(LoadResString(keptText).find("%s") + 2, 20);
      if (!outcome.boxes.empty() && outcome.boxes.back().find(kept) != std::string::npos) {
        oldKeysKept.push_back(failedStep);
      }
      if (HasFailure()) return;
    }
    ASSERT_LT(step, 1000) << "the run never finished";
    // Besides the commit's steps, named below, the seam reached the writes around it, each
    // named here by its last step, the rename that puts the file in place: each new file's
    // into the staging folder, and the writes after the keys on the roads that make them
    // (random.bin, the registry value, the sibling program's configuration).
    std::vector<std::string> written;
    if (road == Road::Certificate) {
      const std::string name = fs::path(folder_).filename().string();
      written = {"rename ./<staging>/" + name + "/" + name + "_private_key.pem"};
    } else {
      written = {"rename ./<staging>/secret.key", "rename ./<staging>/Public.iks", "rename ./<staging>/pubkeys.key"};
      if (road != Road::Compact) written.push_back("rename ./random.bin");
      written.push_back("rename " + registryFile);
      if (road == Road::StartedBySibling) written.push_back("rename " + cwd.file("Quentrix.exe.config"));
    }
    for (const std::string& named : written) EXPECT_EQ(failed.count(named), 1u) << "never reached: " << named;
    // The commit's steps, each of which keeps the old keys when it fails: the look for
    // what changed since the run's look, then the record's six steps, the old files'
    // moves aside and the new ones' moves in, the look for other spellings and the
    // folder's sync. A certificate folder: the staging folder's mark and its sync, the folder's move
    // into place between the two looks, and the sync.
    std::vector<std::string> expected = {"read ."};
    if (road == Road::Certificate) {
      expected.insert(expected.end(),
                      {"open ./<staging>/<staging>", "sync ./<staging>/<staging>",
                       "rename ./" + fs::path(folder_).filename().string()});
    } else {
      for (const char* step : {"open", "write", "sync", "close", "rename", "folder sync"}) {
        expected.push_back(std::string(step) + " ./<staging>/.commit");
      }
      const std::vector<std::string> keys = road == Road::Compact
                                                ? std::vector<std::string>{"secret.key", "Public.iks", "pubkeys.key"}
                                                : std::vector<std::string>{"pubkeys.key", "Public.iks", "secret.key"};
      for (const std::string& name : keys) expected.push_back("rename ./<staging>/" + name + ".kept");
      if (road != Road::Compact) {
        expected.insert(expected.end(), {"rename ./<staging>/private.key.kept", "rename ./<staging>/random.bin.kept"});
      }
      for (const std::string& name : keys) expected.push_back("rename ./" + name);
    }
    expected.insert(expected.end(), {"read .", "folder sync ."});
    EXPECT_EQ(oldKeysKept, expected);
  }

  // Runs the replacing run in a child process that a kill ends at file step `step`;
  // `ended` is false when the run got past its last step and ended by itself. `named`,
  // when given, is the step the kill ended it at (StepNamed). With `only`, the steps
  // are those of that kind alone (a removal counts only so).
  void EndRunAtStep(long long step, bool* ended, std::string* named = nullptr,
                    std::optional<FileStep> only = std::nullopt) {
    const EndedStep end = EndAtStep({.failAtStep = step, .onlyStep = only}, WorkFolder(),
                                    [&] { (void)Run(kNewSerial, "New-phrase2!"); });
    ASSERT_TRUE(end.status == 0 || end.Ended()) << "exit status " << end.status;
    *ended = end.Ended();
    if (*ended) {
      ASSERT_FALSE(end.named.empty());
    }
    if (named) *named = end.named;
  }

  // What becomes of a staging folder a killed run left, before the next run looks at it.
  enum class LeftBehind {
    AsLeft,
    // Its mark gone (the file inside named as the folder itself): removed by hand, or
    // never made, as by the version before, which made no marks.
    WithoutMark,
    // As an earlier version left it: no mark, and a commit record that holds nothing of
    // its new files but their names.
    ByThePreviousVersion,
  };

  // The record of `staging` as an earlier version wrote it: each new file's line with its
  // name and place alone.
  static void RecordAsThePreviousVersion(const std::string& staging) {
    const std::string record = staging + "/.commit";
    std::string text = ReadFileBytes(record), older;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "a record is written whole";
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.rfind("new\t", 0) == 0) {
        const size_t third = line.find('\t', line.find('\t', 4) + 1);
        ASSERT_NE(third, std::string::npos) << line;
        line.erase(third);
      }
      older += line + "\n";
    }
    WriteFileBytes(record, older);
  }

  // The key folder's entries, without the user's look-alikes and the staging folders.
  std::map<std::string, std::string> KeyFilesNow() const {
    std::map<std::string, std::string> now = FolderContents(folder_);
    const std::vector<std::string> stagings = StagingFolders(folder_);
    std::erase_if(now, [&](const auto& entry) {
      return IsLookAlike(entry.first) ||
             std::find(stagings.begin(), stagings.end(), folder_ + "/" + entry.first) != stagings.end();
    });
    return now;
  }

  // Whether the commit recorded in `staging` had moved a file when it ended: an old file
  // is aside, or a new file has left the staging folder.
  static bool MovedUnderRecord(const std::string& staging) {
    const std::string text = ReadFileBytes(staging + "/.commit");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const size_t place = line.find('\t', line.find('\t') + 1);
      if (place == std::string::npos) continue;
      const std::string staged = line.substr(place + 1, line.find('\t', place + 1) - place - 1);
      const bool there = fs::exists(fs::symlink_status(staging + "/" + staged));
      if (line.rfind("kept\t", 0) == 0 ? there : !there) return true;
    }
    return false;
  }

  // The box of a recovery that stopped before undoing a commit, the user's files in the
  // way (text 538, or 574 for several), read back; none when no box is one.
  static std::optional<RecoveryBox> StoppedBox(const std::vector<std::string>& boxes) {
    for (const std::string& box : boxes) {
      RecoveryBox read = ReadRecoveryBox(box);
      if (read.head == 538 || read.head == 574) return read;
    }
    return std::nullopt;
  }

  // Ends a replacing run at every step in a child process, as a kill would; what it left
  // becomes what `left` says; then a new run on the folder, stopped at its question, must
  // find one whole set there, and say which when the killed run had changed the folder.
  void KillAtEveryStep(Road road, LeftBehind left = LeftBehind::AsLeft) {
    Prepare(road);
    // The steps the kills fell on, by what the next run found and did.
    std::vector<std::string> oldAfter, newAfter, stagingLeft, recordsLeft, undone, finished, stopped;
    long long step = 1;
    for (; step < 1000; ++step) {
      SCOPED_TRACE(std::string(Name(road)) + ", ended at step " + std::to_string(step));
      RestoreOldSet();
      // Neither the killed run nor the next one's recovery takes the user's look-alikes
      // for what a run left.
      PlantLookAlikes(WorkFolder());
      bool ended = false;
      std::string at;
      ASSERT_NO_FATAL_FAILURE(EndRunAtStep(step, &ended, &at));
      if (!ended) break;  // past the last step: the run ended by itself
      SCOPED_TRACE("at " + at);

      const std::vector<std::string> stagings = StagingFolders(WorkFolder());
      if (!stagings.empty()) stagingLeft.push_back(at);
      std::vector<std::string> withRecord;
      int moved = 0;  // commits that had moved a file when the run ended
      for (const std::string& staging : stagings) {
        const bool recorded = fs::exists(staging + "/.commit");
        if (recorded) withRecord.push_back(staging);
        if (recorded) moved += MovedUnderRecord(staging);
        if (left == LeftBehind::AsLeft) continue;
        fs::remove(staging + "/" + fs::path(staging).filename().string());
        if (recorded && left == LeftBehind::ByThePreviousVersion) {
          ASSERT_NO_FATAL_FAILURE(RecordAsThePreviousVersion(staging));
        }
      }
      if (!withRecord.empty()) recordsLeft.push_back(at);
      Outcome next;
      if (road == Road::Certificate) {
        // The killed run's folder is there whole or not at all; the next run in the same
        // folder removes what it left and makes a whole folder of its own.
        const bool oldSet = OldSetInPlace(), newSet = NewSetInPlace();
        EXPECT_TRUE(oldSet || newSet) << "a half certificate folder";
        if (oldSet) oldAfter.push_back(at);
        if (newSet) newAfter.push_back(at);
        next = Run(33333333, "Next-phrase3!");
        EXPECT_TRUE(next.success) << (next.boxes.empty() ? "no box" : next.boxes.back());
        EXPECT_FALSE(HasStagingFolder(keys));
        EXPECT_EQ(NewSetInPlace(), newSet);
        for (const auto& entry : fs::directory_iterator(keys)) {
          if ((entry.path() == folder_ && newSet) || IsLookAlike(entry.path().filename().string())) continue;
          EXPECT_TRUE(CertificateFilesAreOneSet(entry.path().string(), "Next-phrase3!")) << entry.path();
        }
      } else {
        next = Run(33333333, "Next-phrase3!", false);
        // A record of an earlier version cannot tell its new files from the user's: the
        // next run stops where a commit is to be undone and a new file is in place, says
        // where each file is, and changes nothing until the user has moved them away.
        const std::optional<RecoveryBox> held = StoppedBox(next.boxes);
        if (held) {
          EXPECT_EQ(left, LeftBehind::ByThePreviousVersion) << next.boxes.back();
          EXPECT_EQ(next.boxes.size(), 1u) << "the box, and no question";
          EXPECT_FALSE(held->cannotBeTold.empty()) << next.boxes.back();
          EXPECT_EQ(held->notTheRuns, std::vector<std::string>{}) << "nothing shows that a file is not the run's";
          for (const std::string& path : held->cannotBeTold) {
            fs::rename(path, dir.file("moved away " + fs::path(path).filename().string()));
          }
          stopped.push_back(at);
          next = Run(33333333, "Next-phrase3!", false);
        }
        EXPECT_FALSE(next.success);
        const bool oldSet = KeyFilesNow() == old_, newSet = NewSetInPlace();
        EXPECT_TRUE(oldSet || newSet) << "a mixed set";
        if (oldSet) oldAfter.push_back(at);
        if (newSet) newAfter.push_back(at);
        // A staging folder that held a record is gone once its commit is put right. One
        // without a record goes only as ours, by its mark, or when it is empty.
        for (const std::string& staging : withRecord) EXPECT_FALSE(fs::exists(staging)) << staging;
        if (left == LeftBehind::AsLeft) {
          EXPECT_FALSE(HasStagingFolder(folder_));
        }
        // The user hears which files the recovery put right, whenever the killed run had
        // moved any file under its record: the key set, or a file written after it.
        int told = 0;
        bool toldPutBack = false, toldReplaced = false;
        for (const std::string& box : next.boxes) {
          const RecoveryBox read = ReadRecoveryBox(box);
          const bool wasUndone = read.head == 442 || read.head == 544, wasFinished = read.head == 443 || read.head == 543;
          if (!wasUndone && !wasFinished) continue;
          ++told;
          const bool keySet = read.heads.size() == 2 && read.heads[1].find("secret.key") != std::string::npos;
          if (wasUndone && keySet) toldPutBack = true;
          if (wasFinished && keySet) toldReplaced = true;
          // A record of an earlier version cannot tell the files it finished from the
          // user's; every file in place is named so.
          if (wasFinished && left == LeftBehind::ByThePreviousVersion) {
            EXPECT_FALSE(read.untoldStay.empty()) << box;
          } else {
            EXPECT_EQ(read.untoldStay, std::vector<std::string>{}) << box;
          }
        }
        if (toldPutBack) {
          EXPECT_TRUE(oldSet);
          undone.push_back(at);
        }
        if (toldReplaced) {
          EXPECT_TRUE(newSet);
          finished.push_back(at);
        }
        // Where the user moved a new file away, what is left to put right may be nothing.
        if (held) {
          EXPECT_LE(told, moved);
        } else {
          EXPECT_EQ(told, moved) << "the folder was put right, the user told so once";
        }
      }
      CheckLookAlikes(WorkFolder());
      if (HasFailure()) return;
    }
    ASSERT_LT(step, 1000) << "the run never finished";
    auto has = [](const std::vector<std::string>& steps, const std::string& step) {
      return std::find(steps.begin(), steps.end(), step) != steps.end();
    };
    // The kills fell on both sides of the step that puts the new set in place: before
    // anything of the run's (its first look at the folder) and after its last step.
    EXPECT_TRUE(has(oldAfter, "read .")) << "kills that left the old set: " << testing::PrintToString(oldAfter);
    EXPECT_FALSE(newAfter.empty()) << "no kill left the new set";
    if (road == Road::Certificate) {
      // The folder's move into place, and the staging folder's mark before it.
      EXPECT_TRUE(has(stagingLeft, "rename ./" + fs::path(folder_).filename().string()))
          << testing::PrintToString(stagingLeft);
      return;
    }
    // Inside the key set's commit: its record renamed into place, then the first move
    // aside (undone once the record is on disk), the last move in, and the key folder's
    // sync, every new file in place (finished, never undone).
    const std::vector<std::string> keys = road == Road::Compact
                                              ? std::vector<std::string>{"secret.key", "Public.iks", "pubkeys.key"}
                                              : std::vector<std::string>{"pubkeys.key", "Public.iks", "secret.key"};
    EXPECT_TRUE(has(recordsLeft, "rename ./<staging>/" + keys[0] + ".kept")) << testing::PrintToString(recordsLeft);
    EXPECT_TRUE(has(undone, "rename ./<staging>/" + keys[1] + ".kept")) << testing::PrintToString(undone);
    EXPECT_TRUE(has(finished, "folder sync .")) << testing::PrintToString(finished);
    EXPECT_FALSE(has(undone, "folder sync .")) << testing::PrintToString(undone);
    // An earlier version's record stops at its new files in place before every one had
    // moved in: the last move in.
    if (left == LeftBehind::ByThePreviousVersion) {
      EXPECT_TRUE(has(stopped, "rename ./" + keys[2])) << testing::PrintToString(stopped);
    } else {
      EXPECT_EQ(stopped, std::vector<std::string>{});
    }
  }

  // Ends a replacing run at every step, as KillAtEveryStep does; wherever the killed run
  // left names of the old set empty in the folder, the user puts a file of their own
  // under one of them. The next run must not move an old file over it: the user's file
  // stays, every old file is in its place or kept in the staging folder that the run's
  // box names, and the folder never holds a mix of old and new keys.
  void KillAtEveryStepWithTheUsersFilesInTheEmptyPlaces(Road road) {
    Prepare(road);
    // The steps the kills fell on: where the user took a place of the old set, and where
    // the new set was in place after the next run.
    std::vector<std::string> placesTaken, newAfter;
    long long step = 1;
    for (; step < 1000; ++step) {
      SCOPED_TRACE(std::string(Name(road)) + ", ended at step " + std::to_string(step));
      RestoreOldSet();
      PlantLookAlikes(folder_);
      bool ended = false;
      std::string at;
      ASSERT_NO_FATAL_FAILURE(EndRunAtStep(step, &ended, &at));
      if (!ended) break;
      SCOPED_TRACE("at " + at);
      std::vector<std::string> empty;
      for (const auto& [name, bytes] : old_) {
        if (!fs::exists(fs::symlink_status(folder_ + "/" + name))) empty.push_back(name);
      }
      if (empty.empty()) continue;
      // One of them, another one at each step: the old files whose places are free go
      // back all the same.
      const std::string& taken = empty[size_t(step) % empty.size()];
      const std::string mine = "mine: " + taken;
      WriteFileBytes(folder_ + "/" + taken, mine);
      SCOPED_TRACE("the user's file in the place of " + taken + ", one of " + std::to_string(empty.size()));

      Outcome next = Run(33333333, "Next-phrase3!", false);
      EXPECT_FALSE(next.success);
      EXPECT_EQ(ReadFileBytes(folder_ + "/" + taken), mine);
      CheckLookAlikes(folder_);
      if (NewSetInPlace()) {
        // The killed run's commit was over, or finished by the next run: the old set
        // was replaced as it should be.
        newAfter.push_back(at);
        EXPECT_FALSE(HasStagingFolder(folder_));
        continue;
      }
      // The old set, its file whose place the user took kept in the staging folder.
      const std::vector<std::string> stagings = StagingFolders(folder_);
      ASSERT_EQ(stagings.size(), 1u) << "the staging folder that keeps the old files";
      const std::string& staging = stagings[0];
      std::map<std::string, std::string> expected;
      for (const auto& [name, bytes] : old_) {
        if (name == taken) {
          expected[name] = mine;
          const std::string kept = staging + "/" + name + ".kept";
          EXPECT_EQ(fs::exists(kept) ? ReadFileBytes(kept) : "<missing>", bytes) << "the old " << name << " is lost";
        } else {
          expected[name] = bytes;
        }
      }
      std::map<std::string, std::string> now = FolderContents(folder_);
      std::erase_if(now, [&](const auto& entry) {
        return IsLookAlike(entry.first) || folder_ + "/" + entry.first == staging;
      });
      EXPECT_EQ(now, expected) << "the old set, the user's file and nothing of the new set";
      // One box, that says the undo could not be completed: it names the place taken and
      // where the old file is kept, says where each file is, and that the next run puts
      // the old file back once the user has moved theirs away.
      ASSERT_EQ(next.boxes.size(), 1u);
      const std::string& then = next.boxes[0];
      const RecoveryBox plan = ReadRecoveryBox(then);
      EXPECT_TRUE(plan.head == 569 || plan.head == 570) << then;
      EXPECT_EQ(plan.unknown, std::vector<std::string>{}) << then;
      EXPECT_EQ(plan.takenNow, (std::vector<std::pair<std::string, std::string>>{
                                     {folder_ + "/" + taken, staging + "/" + taken + ".kept"}}))
          << then;
      EXPECT_EQ(plan.lines.back(), 546u) << then;
      EXPECT_EQ(plan.putsBack, std::vector<std::string>{folder_ + "/" + taken}) << then;
      EXPECT_EQ(plan.earlierKept, (std::vector<std::pair<std::string, std::string>>{
                                      {folder_ + "/" + taken, staging + "/" + taken + ".kept"}}))
          << then;
      for (const std::string& removed : plan.removes) {
        EXPECT_EQ(removed.rfind(staging + "/", 0), 0u) << "a new file not yet in place: " << removed;
      }
      placesTaken.push_back(at);
      // Another run, one that would replace the keys, finds the folder as it is and says
      // so again: never success over a mix.
      const std::map<std::string, std::string> before = FolderContents(folder_);
      const std::map<std::string, std::string> keptBefore = FolderContents(staging);
      Outcome again = Run(kNewSerial, "New-phrase2!");
      EXPECT_FALSE(again.success);
      EXPECT_EQ(again.boxes, next.boxes);
      EXPECT_EQ(FolderContents(folder_), before);
      EXPECT_EQ(FolderContents(staging), keptBefore);
      // The user moves their file away: the next run does what the box said.
      fs::rename(folder_ + "/" + taken, dir.file("moved away"));
      const std::map<std::string, std::string> moved = KeyFolderFiles(folder_);
      Outcome after = Run(33333333, "Next-phrase3!", false);
      ExpectTheNextRunDidWhatTheBoxSaid(plan, moved, KeyFolderFiles(folder_), old_);
      EXPECT_EQ(KeyFilesNow(), old_);
      EXPECT_EQ(ReadFileBytes(dir.file("moved away")), mine);
      fs::remove(dir.file("moved away"));
      if (HasFailure()) return;
    }
    ASSERT_LT(step, 1000) << "the run never finished";
    EXPECT_FALSE(placesTaken.empty()) << "no kill left a place of the old set empty, and the old file aside";
    // Where the commit removes obsolete files, their places are empty once it is over.
    if (road != Road::Compact) {
      EXPECT_FALSE(newAfter.empty()) << "no kill left the new set in place; the user took places after "
                                     << testing::PrintToString(placesTaken);
    }
  }

  // The new files of the commit recorded in `staging` that had left it for their places
  // in the folder when the run ended, by their names there.
  std::vector<std::string> NewFilesInPlace(const std::string& staging) const {
    std::vector<std::string> placed;
    const std::string text = ReadFileBytes(staging + "/.commit");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.rfind("new\t", 0) != 0) continue;
      const size_t second = line.find('\t', 4);
      const std::string target = line.substr(4, second - 4);
      const std::string staged = line.substr(second + 1, line.find('\t', second + 1) - second - 1);
      if (!fs::exists(fs::symlink_status(staging + "/" + staged)) &&
          fs::exists(fs::symlink_status(folder_ + "/" + target))) {
        placed.push_back(target);
      }
    }
    return placed;
  }

  // The bytes of the files a commit recorded in `staging` made and moved aside, as the
  // kill left them, by their names in the key folder: each new file where it is (in the
  // staging folder or in its place), each earlier file in the staging folder.
  void FilesOfTheCommit(const std::string& staging, std::map<std::string, std::string>& made,
                        std::map<std::string, std::string>& earlier) const {
    const std::string text = ReadFileBytes(staging + "/.commit");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const size_t second = line.find('\t', line.find('\t') + 1);
      if (second == std::string::npos) continue;
      const std::string target = line.substr(line.find('\t') + 1, second - line.find('\t') - 1);
      const std::string staged = line.substr(second + 1, line.find('\t', second + 1) - second - 1);
      const std::optional<std::string> there = BytesAt(staging + "/" + staged);
      if (line.rfind("new\t", 0) == 0) made[target] = there ? *there : BytesAt(folder_ + "/" + target).value_or("");
      else if (there) earlier[target] = *there;
    }
  }

  // Ends a replacing run at every step, as KillAtEveryStep does; wherever new files of
  // the killed run already stand in their places, the user changes each of them in turn,
  // in each way a user can, from what the kill left each time. A file of other bytes may
  // be the user's. Once every new file of the commit had moved in, the next run finishes
  // the commit: the user's file stays byte for byte, the run's other new files stay, the
  // earlier files go, and the box names the file that stayed. Before that, the next run
  // stops before any question with one box that says where each file is and what the
  // run after does once the user has moved the file away; it moves and removes nothing.
  // Once the file is moved away, the run after does just what the box said, and puts
  // back what the folder held before the killed run's commit. A copy of the file's very
  // bytes is the run's own file, and the folder is put right as after any kill.
  void KillAtEveryStepThenChangeANewFileInPlace(Road road) {
    Prepare(road);
    // The places whose file came back under its old inode number once removed and
    // written anew (other tests making files at the same moment may take it first).
    std::vector<std::string> numberCameBack;
    const struct {
      const char* what;
      std::function<void(const std::string&)> change;
      bool stillTheRuns = false;  // the same bytes: the run's own file
    } changes[] = {
        {"written in place to its length, its times put back",
         [](const std::string& path) {
           const struct stat found = LookAt(path);
           RewriteInPlace(path, OtherBytesOfTheSameSize(ReadFileBytes(path)));
           KeepTimes(path, found);
           ASSERT_TRUE(SameTime(LookAt(path), found));
         }},
        {"written in place to another length",
         [](const std::string& path) { WriteInPlace(path, ReadFileBytes(path) + "and my notes"); }},
        {"a copy of other bytes put over it, its size and times kept",
         [](const std::string& path) { RenameACopyOver(path, OtherBytesOfTheSameSize(ReadFileBytes(path))); }},
        {"removed and written anew under the inode number handed back",
         [&](const std::string& path) {
           if (RemoveAndWriteAnew(path, "mine: " + fs::path(path).filename().string())) numberCameBack.push_back(path);
         }},
        {"a copy of its very bytes put over it, its times kept",
         [](const std::string& path) { RenameACopyOver(path, ReadFileBytes(path)); }, true},
    };
    // The new files a change met, each with the step the kill fell on, and whether the
    // commit had moved every new file in then: the key set's, and those of the files
    // written after it, one at a time.
    std::vector<std::string> keySetChanged, writtenAfterChanged;
    const std::string killed = dir.file("as the kill left it");
    const std::string away = dir.file("moved away");
    long long step = 1;
    for (; step < 1000; ++step) {
      SCOPED_TRACE(std::string(Name(road)) + ", ended at step " + std::to_string(step));
      RestoreOldSet();
      bool ended = false;
      std::string at;
      ASSERT_NO_FATAL_FAILURE(EndRunAtStep(step, &ended, &at));
      if (!ended) break;  // past the last step: the run ended by itself
      const std::vector<std::string> stagings = StagingFolders(folder_);
      if (stagings.size() != 1 || !fs::exists(stagings[0] + "/.commit")) continue;
      const std::string& staging = stagings[0];
      const std::vector<std::string> placed = NewFilesInPlace(staging);
      if (placed.empty()) continue;
      std::map<std::string, std::string> made, earlier;
      FilesOfTheCommit(staging, made, earlier);
      const bool allIn = placed.size() == made.size();
      const bool keySet = made.count("secret.key") > 0;
      fs::remove_all(killed);
      fs::copy(folder_, killed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      for (const std::string& name : placed) {
        (keySet ? keySetChanged : writtenAfterChanged).push_back(at + ": " + name + (allIn ? ", every new file in" : ""));
        const std::string path = folder_ + "/" + name;
        for (const auto& c : changes) {
          SCOPED_TRACE(at + ": " + name + " " + c.what);
          fs::remove_all(folder_);
          fs::copy(killed, folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
          ASSERT_NO_FATAL_FAILURE(c.change(path));
          const std::map<std::string, std::string> changed = Snapshot(folder_);
          const std::string mine = ReadFileBytes(path);
          const std::string registry = ReadFileBytes(registryFile);
          Outcome next = Run(33333333, "Next-phrase3!", false);
          EXPECT_FALSE(next.success);
          if (c.stillTheRuns) {
            EXPECT_EQ(StoppedBox(next.boxes), std::nullopt) << (next.boxes.empty() ? "no box" : next.boxes.back());
            EXPECT_TRUE(KeyFilesNow() == old_ || NewSetInPlace()) << "a mixed set";
            EXPECT_FALSE(HasStagingFolder(folder_));
            continue;
          }
          if (allIn) {
            // Finished: the user's file stays, and every other new file; the earlier
            // files go with the staging folder.
            ASSERT_FALSE(next.boxes.empty());
            const RecoveryBox box = ReadRecoveryBox(next.boxes.front());
            EXPECT_EQ(box.head, made.size() == 1 && earlier.size() <= 1 ? 543u : 443u) << next.boxes.front();
            EXPECT_EQ(box.usersStay, std::vector<std::string>{path}) << next.boxes.front();
            EXPECT_EQ(ReadFileBytes(path), mine);
            for (const auto& [file, bytes] : made) {
              if (file != name) {
                EXPECT_EQ(BytesAt(folder_ + "/" + file), bytes) << "the run's new " << file;
              }
            }
            EXPECT_FALSE(HasStagingFolder(folder_)) << "the earlier files went";
            continue;
          }
          // Stopped: one box, that says where each file is, and nothing moved.
          ASSERT_EQ(next.boxes.size(), 1u) << "one box, and no question";
          const RecoveryBox box = ReadRecoveryBox(next.boxes[0]);
          EXPECT_EQ(box.head, 538u) << next.boxes[0];
          EXPECT_EQ(box.unknown, std::vector<std::string>{}) << next.boxes[0];
          EXPECT_EQ(box.notTheRuns, std::vector<std::string>{path}) << next.boxes[0];
          ExpectWhereEachFileIsSo(box, made, earlier);
          EXPECT_EQ(box.newInPlace.size() + box.newStaged.size() + 1, made.size()) << "a line for each new file";
          EXPECT_EQ(box.earlierKept.size(), earlier.size()) << "a line for each earlier file";
          EXPECT_EQ(Snapshot(folder_), changed) << "nothing moved or removed, the user's file as it is";
          EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
          if (road == Road::StartedBySibling) {
            EXPECT_EQ(ReadFileBytes(cwd.file("Quentrix.exe.config")), kSiblingConfig);
          }
          // Another run finds the same.
          Outcome again = Run(33333333, "Next-phrase3!", false);
          EXPECT_EQ(again.boxes, next.boxes);
          EXPECT_EQ(Snapshot(folder_), changed);

          fs::rename(path, away);
          const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
          Outcome after = Run(33333333, "Next-phrase3!", false);
          EXPECT_FALSE(after.success);
          EXPECT_EQ(ReadFileBytes(away), mine);
          fs::remove(away);
          ASSERT_FALSE(after.boxes.empty());
          EXPECT_EQ(StoppedBox(after.boxes), std::nullopt) << after.boxes.front();
          // The next run did what the box said, and only that, before its question.
          ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), earlier);
          EXPECT_FALSE(HasStagingFolder(folder_));
          if (keySet) {
            // The whole old set, as it was before the killed run.
            EXPECT_EQ(KeyFilesNow(), old_);
          } else {
            // The new set, its commit over before the file written after it began, and
            // what the folder held under the file's name before that write.
            EXPECT_TRUE(NewSetInPlace());
            EXPECT_EQ(BytesAt(path), earlier.count(name) ? std::optional<std::string>(earlier.at(name)) : std::nullopt);
          }
        }
        if (HasFailure()) return;
      }
    }
    ASSERT_LT(step, 1000) << "the run never finished";
    if (HandsBackInodeNumbers(folder_)) {
      EXPECT_FALSE(numberCameBack.empty()) << "no file removed and written anew got its inode number back";
    }
    // Each new key file, changed where it stood before the other new files had all moved
    // in and where every one of them had.
    std::vector<std::string> keyFiles = road == Road::Compact
                                            ? std::vector<std::string>{"secret.key", "Public.iks", "pubkeys.key"}
                                            : std::vector<std::string>{"pubkeys.key", "Public.iks", "secret.key"};
    for (const std::string& file : keyFiles) {
      for (const char* when : {"", ", every new file in"}) {
        if (file == keyFiles.back() && *when == '\0') continue;  // the last one in makes every one in
        const bool met = std::any_of(keySetChanged.begin(), keySetChanged.end(), [&](const std::string& change) {
          return change.ends_with(": " + file + when);
        });
        EXPECT_TRUE(met) << file << when << " never changed: " << testing::PrintToString(keySetChanged);
      }
    }
    // Only the roads that write random.bin write a file after the keys as a commit.
    if (road != Road::Compact) {
      EXPECT_FALSE(writtenAfterChanged.empty()) << "no kill left a file written after the keys in its place";
    }
  }

  // Run() in a child process of another account (nobody), which can search only what
  // anyone may; `ran` is false when this process cannot take that account.
  void RunAsAnotherAccount(Outcome* outcome, bool* ran) {
    const uid_t nobody = 65534;
    // The run writes the card file of its input there and reads it, lists the current
    // folder and the key folder and locks the latter.
    std::vector<std::pair<std::string, fs::perms>> opened;
    for (const std::string& folder : {dir.str(), cwd.str(), keys}) {
      opened.emplace_back(folder, fs::status(folder).permissions());
      fs::permissions(folder, fs::perms::all);
    }
    fs::remove(dir.file("USER01.dat"));
    const OtherAccountStep step = AsOtherAccount(nobody, [&] {
      Outcome o = Run(kNewSerial, "New-phrase2!");
      std::string report(o.success ? "1" : "0");
      for (const std::string& box : o.boxes) report += box + '\0';
      return report;
    });
    for (const auto& [folder, perms] : opened) fs::permissions(folder, perms);
    *ran = step.status != 2;
    if (!*ran) return;
    ASSERT_EQ(step.status, 0) << step.said;
    const std::string& report = step.said;
    ASSERT_FALSE(report.empty());
    outcome->success = report[0] == '1';
    for (size_t at = 1; at < report.size();) {
      size_t end = report.find('\0', at);
      outcome->boxes.push_back(report.substr(at, end - at));
      at = end + 1;
    }
  }

  // The name of the sibling program's configuration that a run on its road finds in the
  // current folder, as kSiblingConfig; none: the test puts there what it likes.
  std::optional<std::string> siblingConfig_ = "Quentrix.exe.config";
  bool changedWhileAsked_ = false;
  std::map<std::string, std::string> afterChange_;
  Road road_ = Road::KeyFiles;
  std::string folder_;
  std::map<std::string, std::string> old_;
  bool replace_ = true;
  // The run is asked to bind its keys on every road, so it asks the link question (on
  // the sibling program's road, whether to make them unbound).
  bool askLink_ = false;
  std::optional<std::string> savedHome_;
  std::optional<ScopedCompactPresets> presets_;
};

class EveryRoad : public KeySetCommitTest, public ::testing::WithParamInterface<Road> {};

TEST_P(EveryRoad, AFailureAtEveryFileStepLeavesTheOldSetOrTheNewOne) { FailEveryStep(GetParam()); }

TEST_P(EveryRoad, ARunEndedAtEveryStepIsPutRightByTheNextRun) { KillAtEveryStep(GetParam()); }

// A run killed at any removal of its staging folder leaves either the record, by which the
// next run finishes the commit again and says so, or a marked folder holding only what a
// run writes before its record, which the next run removes without a word: never a
// folder whose record is gone while it still keeps files moved aside.
TEST_P(EveryRoad, ARunEndedWhileItRemovesAStagingFolderLeavesNothingTheNextRunStopsOn) {
  const Road road = GetParam();
  Prepare(road);
  // The removals the kills fell on, by what the next run said: that it finished a
  // commit, or nothing of the kind.
  std::vector<std::string> named, finished, quiet;
  long long step = 1;
  for (; step < 200; ++step) {
    SCOPED_TRACE(std::string(Name(road)) + ", ended at removal " + std::to_string(step));
    RestoreOldSet();
    PlantLookAlikes(WorkFolder());
    bool ended = false;
    std::string at;
    ASSERT_NO_FATAL_FAILURE(EndRunAtStep(step, &ended, &at, FileStep::Remove));
    if (!ended) break;  // past the last removal: the run ended by itself
    SCOPED_TRACE("at " + at);
    named.push_back(at);
    bool recordLeft = false;
    for (const std::string& staging : StagingFolders(WorkFolder())) recordLeft |= fs::exists(staging + "/.commit");
    Outcome next;
    if (road == Road::Certificate) {
      const bool oldSet = OldSetInPlace(), newSet = NewSetInPlace();
      EXPECT_TRUE(oldSet || newSet) << "a half certificate folder";
      next = Run(33333333, "Next-phrase3!");
      EXPECT_TRUE(next.success) << (next.boxes.empty() ? "no box" : next.boxes.back());
      EXPECT_EQ(NewSetInPlace(), newSet);
    } else {
      next = Run(33333333, "Next-phrase3!", false);
      EXPECT_FALSE(next.success);
      EXPECT_TRUE(OldSetInPlace() || NewSetInPlace()) << "a mixed set";
    }
    bool toldFinished = false;
    for (const std::string& box : next.boxes) {
      const unsigned head = ReadRecoveryBox(box).head;
      EXPECT_NE(head, 562u) << box;
      if (head == 443 || head == 543) {
        toldFinished = true;
        EXPECT_TRUE(recordLeft) << "a commit finished without its record: " << box;
        EXPECT_TRUE(NewSetInPlace()) << box;
      } else {
        EXPECT_EQ(head, 0u) << "what a run writes before its record goes without a word: " << box;
      }
    }
    (toldFinished ? finished : quiet).push_back(at);
    EXPECT_FALSE(HasStagingFolder(WorkFolder()));
    CheckLookAlikes(WorkFolder());
    if (HasFailure()) break;
  }
  ASSERT_LT(step, 200) << "the run never ended by itself; removals: " << testing::PrintToString(named);
  auto has = [&](const std::string& step) { return std::find(named.begin(), named.end(), step) != named.end(); };
  if (road == Road::Certificate) {
    // The recovery's removals of the folders of a staging folder's shape without our
    // mark, each only while it is empty (the user's .trovax-new-backup, -bbbbbb, -photos
    // and -r4t5y6); then, the certificate folder having left the run's staging folder, its
    // mark and the folder. No kill there leaves anything a next run tells of.
    EXPECT_EQ(named, (std::vector<std::string>{"remove ./<staging>", "remove ./<staging>", "remove ./<staging>",
                                               "remove ./<staging>", "remove ./<staging>/<staging>",
                                               "remove ./<staging>"}));
    EXPECT_EQ(finished, std::vector<std::string>{});
    return;
  }
  EXPECT_TRUE(has("remove ./<staging>/.commit")) << testing::PrintToString(named);
  EXPECT_TRUE(has("remove ./<staging>/<staging>")) << testing::PrintToString(named);
  // The kills fell both where the record was still there (the files moved aside going)
  // and where it was gone.
  EXPECT_FALSE(finished.empty()) << testing::PrintToString(named);
  EXPECT_FALSE(quiet.empty()) << testing::PrintToString(named);
}

// A removal of a staging folder that fails once the keys are made (a disk that gives an
// input/output error) loses nothing and is told: the run's keys are made, and its last
// box says in one line which folder stays, which earlier files are still kept in it, and
// that the next run removes them. The next run does just that, and no staging folder is
// left.
TEST_P(EveryRoad, ARemovalThatFailsIsToldInTheLastBoxAndTheNextRunRemovesWhatItSaid) {
  const Road road = GetParam();
  Prepare(road);
  std::vector<std::string> failed;  // each removal whose failure was told
  long long step = 1;
  for (; step < 200; ++step) {
    SCOPED_TRACE(std::string(Name(road)) + ", removal " + std::to_string(step) + " fails");
    RestoreOldSet();
    Outcome outcome;
    {
      FileFailureSeam seam({.failAtStep = step, .onlyStep = FileStep::Remove, .errorNumber = EIO});
      outcome = Run(kNewSerial, "New-phrase2!");
      if (!seam.Triggered()) break;
      failed.push_back(StepNamed(seam.Step(), WorkFolder()));
    }
    EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
    EXPECT_TRUE(NewSetInPlace());
    ASSERT_FALSE(outcome.boxes.empty());
    // The last box: its one line about the folder that stays, held against the folder.
    const std::string& last = outcome.boxes.back();
    const size_t paragraph = last.rfind("\n\n");
    const RecoveryBox told = ReadRecoveryBox(paragraph == std::string::npos ? last : last.substr(paragraph + 2));
    ASSERT_EQ(told.notRemoved.size(), 1u) << last;
    EXPECT_EQ(told.unknown, std::vector<std::string>{}) << last;
    EXPECT_EQ(StagingFolders(WorkFolder()), told.notRemoved) << "the folder it names, and no other";
    ExpectWhereEachFileIsSo(told, {}, old_);

    // The next run removes it, and what it kept, before its first question.
    const Outcome next = Run(33333333, "Next-phrase3!", road == Road::Certificate);
    ExpectTheNextRunDidWhatTheBoxSaid(told, {}, {}, old_);
    EXPECT_FALSE(HasStagingFolder(WorkFolder()));
    EXPECT_TRUE(road == Road::Certificate ? next.success : NewSetInPlace());
    for (const std::string& box : next.boxes) EXPECT_NE(ReadRecoveryBox(box).head, 562u) << box;
    if (HasFailure()) break;
  }
  ASSERT_LT(step, 200) << "the removals never ended";
  // The key set's commit: the earlier files, its record, its mark and the folder; then,
  // on the roads that write random.bin after the keys, that write's commit into an empty
  // place, which kept nothing aside. A certificate folder has left its staging folder
  // before the mark and the folder go.
  const std::vector<std::string> last = {"remove ./<staging>/.commit", "remove ./<staging>/<staging>",
                                         "remove ./<staging>"};
  std::vector<std::string> expected;
  if (road == Road::Compact) {
    expected = {"remove ./<staging>/Public.iks.kept", "remove ./<staging>/pubkeys.key.kept",
                "remove ./<staging>/secret.key.kept"};
  } else if (road != Road::Certificate) {
    expected = {"remove ./<staging>/Public.iks.kept", "remove ./<staging>/private.key.kept",
                "remove ./<staging>/pubkeys.key.kept", "remove ./<staging>/random.bin.kept",
                "remove ./<staging>/secret.key.kept"};
  }
  if (road == Road::Certificate) {
    expected = {last.begin() + 1, last.end()};
  } else {
    expected.insert(expected.end(), last.begin(), last.end());
    if (road != Road::Compact) expected.insert(expected.end(), last.begin(), last.end());
  }
  EXPECT_EQ(failed, expected);
}

TEST_P(EveryRoad, AnotherRunInTheFolderStopsThisOneBeforeAnythingChanges) {
  Prepare(GetParam());
  RestoreOldSet();
  // What a killed run left, which this run would otherwise put right.
  const std::string left = WorkFolder() + "/.trovax-new-ffffff";
  fs::create_directory(left);
  // The temporary files of the writes that other run is making.
  const std::vector<std::string> writing = {".random.bin.tmp-Ab3dE9", ".pubkeys.key.tmp-Zz81Qq"};
  for (const std::string& name : writing) WriteFileBytes(WorkFolder() + "/" + name, "being written");
  {
    OtherRun other(WorkFolder());
    ASSERT_TRUE(other.Held());
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_FALSE(outcome.success);
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back(), FormatText(LoadResString(465).c_str(), WorkFolder().c_str()));
    EXPECT_TRUE(fs::exists(left)) << "another run's staging folder is that run's";
    for (const std::string& name : writing) {
      const std::string path = WorkFolder() + "/" + name;
      EXPECT_EQ(fs::exists(path) ? ReadFileBytes(path) : "<removed>", "being written") << "another run's " << name;
    }
    if (GetParam() == Road::Certificate) {
      EXPECT_TRUE(OldSetInPlace());
    } else {
      std::map<std::string, std::string> now = FolderContents(folder_);
      now.erase(fs::path(left).filename().string());
      for (const std::string& name : writing) now.erase(name);
      EXPECT_EQ(now, old_);
    }
  }
  // That run over, this one takes the folder and puts it right.
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
  EXPECT_TRUE(NewSetInPlace());
  EXPECT_FALSE(HasStagingFolder(WorkFolder()));
}

// A run removes or replaces only its own files: the user's files, whatever their names,
// stay as they are in the folder it works in (in certificate mode the folder the user
// typed, which may be the home folder). What a killed write of one of the run's own
// files left goes with the next write of that file, and only on the roads that write it.
TEST_P(EveryRoad, TheUsersFilesStayWhateverTheirNames) {
  const Road road = GetParam();
  Prepare(road);
  PlantLookAlikes(WorkFolder());
  const struct {
    const char* name;
    std::set<Road> writtenOn;  // the roads that write the file it is a temporary of
    std::set<Road> staysOn;    // the roads that write nothing of that name in the folder
  } abandoned[] = {
      {".random.bin.tmp-a1B2c3",
       {Road::KeyFiles, Road::BoundKeyFiles, Road::StartedBySibling, Road::NetworkKeys},
       {Road::Certificate, Road::Compact}},
      {".pubkeys.key.tmp-x9Y8z7", {Road::NetworkKeys, Road::Compact}, {Road::Certificate}},
  };
  for (const auto& a : abandoned) WriteFileBytes(WorkFolder() + "/" + a.name, "cut short");

  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
  EXPECT_TRUE(NewSetInPlace());
  EXPECT_FALSE(HasStagingFolder(WorkFolder()));
  CheckLookAlikes(WorkFolder());
  for (const auto& a : abandoned) {
    SCOPED_TRACE(a.name);
    const std::string path = WorkFolder() + "/" + a.name;
    if (a.writtenOn.count(road)) {
      EXPECT_FALSE(fs::exists(path));
    } else if (a.staysOn.count(road)) {
      EXPECT_EQ(ReadFileBytes(path), "cut short");
    }
  }
}

// The run keeps the folder to its end: while it shows any of its boxes, to the last,
// another process is refused the folder, and gets it once the run is over. The compact
// dialog ends without a box of its own when all goes well: here the key-path value
// cannot be recorded, and that box is its last.
TEST_P(EveryRoad, AnotherProcessIsRefusedTheFolderUntilTheRunsLastBox) {
  const Road road = GetParam();
  Prepare(road);
  if (road == Road::Compact) {
    // The settings file cannot be locked, so nothing can be written to it.
    fs::remove(registryFile + ".lock");
    fs::create_directory(registryFile + ".lock");
  }
  std::vector<bool> refused;
  ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
    OtherRun other(WorkFolder());
    refused.push_back(!other.Held());
    return (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  });
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(outcome.success);
  ASSERT_FALSE(outcome.boxes.empty());
  const std::string last = road == Road::Compact ? LoadResString(405).substr(0, LoadResString(405).find("%s"))
                                                 : LoadResString(201);
  EXPECT_EQ(outcome.boxes.back().rfind(last, 0), 0u) << outcome.boxes.back();
  ASSERT_EQ(refused.size(), outcome.boxes.size());
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_TRUE(refused[i]) << "while it showed: " << outcome.boxes[i];
  OtherRun after(WorkFolder());
  EXPECT_TRUE(after.Held()) << "the run is over";
}

// Some file systems (network ones) cannot lock a folder at all: no run can keep another
// out there, and the run goes on as runs did before there were locks.
TEST_P(EveryRoad, AFileSystemThatCannotLockFoldersStillGetsTheNewKeys) {
  Prepare(GetParam());
  Outcome outcome;
  {
    FileFailureSeam seam({.failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Lock, .errorNumber = ENOLCK});
    outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
  EXPECT_TRUE(NewSetInPlace());
  EXPECT_FALSE(HasStagingFolder(WorkFolder()));
}

// A Russian user reads Russian on every road, to the system's own words for what went
// wrong: the questions, the success, and a failure's reason with the system's text for
// its error. Only the paths and the names of files and of the program stand as they are.
TEST_P(EveryRoad, ARussianUserReadsEveryBoxInRussian) {
  const Road road = GetParam();
  Prepare(road);
  RussianUser russian;
  const std::string current = fs::current_path().string();
  const std::string sibling = current + "/Quentrix.exe.config";
  const std::vector<std::string> named = {WorkFolder(), folder_,      folder_ + "/Public.iks", current,
                                          sibling,      registryFile, registryFile + ".lock",  "secret.key",
                                          "Public.iks", "public.iks"};
  enum class Failure {
    FrozenFolder,
    LoopUnderPublicIks,
    FolderUnderSecretKey,
    TwoSpellingsOfPublicIks,
    LoopUnderSiblingConfig,
    FrozenCurrentFolder,
    SettingsNotLocked,
    SecretKeyRewrittenWhileAsked,
    NewFileOfAnEarlierRunNotItsOwn,
    RandomBinCameWhileTheLinkQuestionWasOpen,
    SecretKeyPlaceTakenAsTheNewOneMovesIn,
    RandomBinNotMovedBack,
    CertificateFolderStays
  };
  const struct {
    const char* what;
    Failure failure;
    int error;  // whose text in the user's language the last box gives; 0: none
  } failures[] = {
      {"the folder takes nothing new", Failure::FrozenFolder, EPERM},
      {"a link to itself under Public.iks", Failure::LoopUnderPublicIks, ELOOP},
      {"a folder under secret.key", Failure::FolderUnderSecretKey, 0},
      {"two spellings of Public.iks", Failure::TwoSpellingsOfPublicIks, 0},
      {"a link to itself under the sibling program's configuration", Failure::LoopUnderSiblingConfig, ELOOP},
      {"the current folder takes nothing new", Failure::FrozenCurrentFolder, EPERM},
      // The key's path is recorded in the settings file once the keys are in place.
      {"the settings file cannot be locked", Failure::SettingsNotLocked, EISDIR},
      // What changed while the question was open is named, and the box says why nothing
      // was replaced.
      {"secret.key rewritten while the question is open", Failure::SecretKeyRewrittenWhileAsked, 0},
      // A killed run of an earlier version left its staging folder, whose record holds
      // nothing to know its new secret.key by: the file there is named, and the staging
      // folder.
      {"a new file of an earlier version's killed run", Failure::NewFileOfAnEarlierRunNotItsOwn, 0},
      // The keys are made; the success box ends with why random.bin was not written.
      {"random.bin put while the link question is open", Failure::RandomBinCameWhileTheLinkQuestionWasOpen, 0},
      // Found as the files move: what could not be moved back is named, and where it is.
      {"a file of the user's in secret.key's place as the new one moves in",
       Failure::SecretKeyPlaceTakenAsTheNewOneMovesIn, 0},
      // random.bin, written after the keys in place of the one the folder holds, cannot be
      // moved in, nor the earlier one moved back: the box says where that is kept, and the
      // next run puts it back and says so.
      {"random.bin not moved in, nor the earlier one moved back", Failure::RandomBinNotMovedBack, EIO},
      // The certificate folder is put in place, the key folder's sync fails, and taking
      // the folder out again fails too: the box says that it stays.
      {"the certificate folder put in place stays", Failure::CertificateFolderStays, EIO},
  };
  bool frozenSkipped = false;
  for (const auto& f : failures) {
    // A certificate folder is new: no key file of it is there before the run.
    const bool keyFiles = f.failure == Failure::LoopUnderPublicIks || f.failure == Failure::FolderUnderSecretKey ||
                          f.failure == Failure::TwoSpellingsOfPublicIks ||
                          f.failure == Failure::SecretKeyRewrittenWhileAsked ||
                          f.failure == Failure::NewFileOfAnEarlierRunNotItsOwn ||
                          f.failure == Failure::SecretKeyPlaceTakenAsTheNewOneMovesIn;
    if (keyFiles && road == Road::Certificate) continue;
    // Only the bound road asks a question in a folder without keys, and writes random.bin.
    if (f.failure == Failure::RandomBinCameWhileTheLinkQuestionWasOpen && road != Road::BoundKeyFiles) continue;
    if (f.failure == Failure::RandomBinNotMovedBack && (road == Road::Certificate || road == Road::Compact)) continue;
    if (f.failure == Failure::CertificateFolderStays && road != Road::Certificate) continue;
    const bool ofSibling = f.failure == Failure::LoopUnderSiblingConfig || f.failure == Failure::FrozenCurrentFolder;
    if (ofSibling && road != Road::StartedBySibling) continue;
    // Certificate mode records nothing in the settings file.
    if (f.failure == Failure::SettingsNotLocked && road == Road::Certificate) continue;
    SCOPED_TRACE(f.what);
    RestoreOldSet();
    std::optional<ImmutableFolder> frozen;
    std::optional<FileFailureSeam> seam;
    std::vector<std::string> namedHere = named;
    const std::string earlier = folder_ + "/.trovax-new-e4r5t6";
    std::string staging;  // the run's staging folder, where the box names it
    bool set = true;
    switch (f.failure) {
      case Failure::FrozenFolder:
        set = frozen.emplace(WorkFolder()).Set();
        break;
      case Failure::NewFileOfAnEarlierRunNotItsOwn:
        // Ended between its moves in: its new pubkeys.key had left the staging folder, its
        // new secret.key had not. Its record holds nothing to tell the file in
        // pubkeys.key's place from one of the user's.
        fs::create_directory(earlier);
        WriteFileBytes(earlier + "/.commit",
                       "trovax key set commit\nnew\tpubkeys.key\tpubkeys.key\nnew\tsecret.key\tsecret.key\n");
        WriteFileBytes(earlier + "/secret.key", "the new secret key of that run");
        namedHere.insert(namedHere.end(), {earlier, earlier + "/secret.key", folder_ + "/pubkeys.key"});
        break;
      case Failure::RandomBinCameWhileTheLinkQuestionWasOpen:
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        ChangeWhileAsked(Question::Link, [&] { WriteFileBytes(folder_ + "/random.bin", "my random bytes"); });
        namedHere.push_back("random.bin");
        break;
      case Failure::SecretKeyPlaceTakenAsTheNewOneMovesIn:
        // Just before the new secret.key is moved into its place.
        seam.emplace(FileFailurePlan{.failAtStep = 1,
                                     .pathSuffix = folder_ + "/secret.key",
                                     .onlyStep = FileStep::Rename,
                                     .beforeStep = [&] { WriteFileBytes(folder_ + "/secret.key", "mine"); }});
        namedHere.push_back(folder_ + "/secret.key");
        break;
      case Failure::RandomBinNotMovedBack:
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        WriteFileBytes(folder_ + "/random.bin", old_.at("random.bin"));
        seam.emplace(RandomBinCannotBeMovedBack());
        namedHere.push_back(folder_ + "/random.bin");
        namedHere.push_back("random.bin");
        break;
      case Failure::CertificateFolderStays:
        // The folder's move into place; then the look for other spellings of its name (1),
        // the key folder's sync (2) and every step after it fail, the move back first.
        seam.emplace(FileFailurePlan{.failAtStep = 1,
                                     .pathSuffix = folder_,
                                     .onlyStep = FileStep::Rename,
                                     .beforeStep = [&] {
                                       const std::vector<std::string> found = StagingFolders(WorkFolder());
                                       if (found.size() == 1) staging = found[0];
                                       SetFileFailurePlan(FileFailurePlan{
                                           .failAtStep = 2, .keepsFailing = true, .errorNumber = EIO});
                                     }});
        break;
      case Failure::LoopUnderPublicIks:
        fs::remove(folder_ + "/Public.iks");
        fs::create_symlink("Public.iks", folder_ + "/Public.iks");
        break;
      case Failure::FolderUnderSecretKey:
        fs::remove(folder_ + "/secret.key");
        fs::create_directory(folder_ + "/secret.key");
        break;
      case Failure::TwoSpellingsOfPublicIks:
        WriteFileBytes(folder_ + "/public.iks", "a copy put there by hand");
        break;
      case Failure::LoopUnderSiblingConfig:
        siblingConfig_.reset();
        fs::remove(sibling);
        fs::create_symlink("Quentrix.exe.config", sibling);
        break;
      case Failure::SettingsNotLocked:
        fs::remove(registryFile + ".lock");
        fs::create_directory(registryFile + ".lock");
        break;
      case Failure::FrozenCurrentFolder:
        // The sibling program's configuration is written last, through a new file beside it.
        WriteFileBytes(sibling, kSiblingConfig);
        siblingConfig_.reset();
        set = frozen.emplace(current).Set();
        break;
      case Failure::SecretKeyRewrittenWhileAsked:
        ChangeWhileAsked(Question::Replace, [&] {
          RewriteInPlace(folder_ + "/secret.key", OtherBytesOfTheSameSize(ReadFileBytes(folder_ + "/secret.key")));
        });
        break;
    }
    if (!set) {
      frozenSkipped = true;
      continue;
    }
    const size_t shown = ui.Boxes().size();
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    frozen.reset();
    const bool seamTriggered = seam && FileFailureTriggered();
    seam.reset();
    AnswerAsUsual();
    // The staging folder that keeps what could not be moved back, and the file in it.
    if (f.failure == Failure::SecretKeyPlaceTakenAsTheNewOneMovesIn) {
      EXPECT_TRUE(seamTriggered);
      const std::vector<std::string> kept = StagingFolders(folder_);
      ASSERT_EQ(kept.size(), 1u);
      namedHere.push_back(kept[0]);
      namedHere.push_back(kept[0] + "/secret.key.kept");
    } else if (f.failure == Failure::RandomBinNotMovedBack) {
      EXPECT_TRUE(seamTriggered);
      const std::vector<std::string> kept = StagingFolders(folder_);
      ASSERT_EQ(kept.size(), 1u);
      staging = kept[0];
      namedHere.insert(namedHere.end(), {staging, staging + "/random.bin", staging + "/random.bin.kept"});
    } else if (f.failure == Failure::CertificateFolderStays) {
      EXPECT_TRUE(seamTriggered);
      ASSERT_FALSE(staging.empty()) << "the folder was never moved into place";
      namedHere.insert(namedHere.end(), {staging, staging + "/" + fs::path(folder_).filename().string()});
    }
    // The compact dialog's status says its keys are made though their path is not
    // recorded; its box says why. The keys are made, random.bin aside.
    if ((f.failure != Failure::SettingsNotLocked || road != Road::Compact) &&
        f.failure != Failure::RandomBinCameWhileTheLinkQuestionWasOpen) {
      EXPECT_FALSE(outcome.success);
    }
    ASSERT_FALSE(outcome.boxes.empty());
    if (f.error != 0) {
      EXPECT_NE(outcome.boxes.back().find(SystemErrorText(f.error)), std::string::npos) << outcome.boxes.back();
    }
    ExpectBoxesReadInRussian(ui.Boxes(), shown, namedHere);
    if (!outcome.status.empty()) {
      EXPECT_TRUE(ReadsInRussian(outcome.status));
    }
    if (f.failure == Failure::SettingsNotLocked) {
      fs::remove(registryFile + ".lock");
    } else if (ofSibling) {
      fs::remove(sibling);
      siblingConfig_ = "Quentrix.exe.config";
    } else if (f.failure == Failure::FrozenFolder) {
      EXPECT_TRUE(OldSetInPlace());
      EXPECT_FALSE(HasStagingFolder(WorkFolder()));
    } else if (f.failure == Failure::SecretKeyRewrittenWhileAsked) {
      EXPECT_TRUE(changedWhileAsked_);
      EXPECT_EQ(outcome.boxes.back(), FormatText(LoadResString(533).c_str(), folder_.c_str(), "secret.key"));
    } else if (f.failure == Failure::NewFileOfAnEarlierRunNotItsOwn) {
      // One box: where each file is, and what the next run does once the user has moved
      // the file that may be theirs away.
      ASSERT_EQ(outcome.boxes.size(), 1u);
      const RecoveryBox box = ReadRecoveryBox(outcome.boxes[0]);
      EXPECT_EQ(box.head, 538u);
      EXPECT_EQ(box.unknown, std::vector<std::string>{}) << outcome.boxes[0];
      EXPECT_EQ(box.cannotBeTold, std::vector<std::string>{folder_ + "/pubkeys.key"});
      EXPECT_EQ(box.newStaged, std::vector<std::string>{earlier + "/secret.key"});
      EXPECT_EQ(box.lines, std::vector<unsigned>{546});
      EXPECT_EQ(box.removes, std::vector<std::string>{earlier + "/secret.key"});
    } else if (f.failure == Failure::RandomBinCameWhileTheLinkQuestionWasOpen) {
      EXPECT_TRUE(changedWhileAsked_);
      EXPECT_TRUE(outcome.success);
      const std::string reason = FormatText(LoadResString(540).c_str(), folder_.c_str(), "random.bin");
      EXPECT_EQ(outcome.boxes.back(), LoadResString(201) + folder_ + "/Public.iks" + LoadResString(202) + "\n\n" +
                                          FormatText(LoadResString(368).c_str(), reason.c_str()));
    } else if (f.failure == Failure::SecretKeyPlaceTakenAsTheNewOneMovesIn) {
      const std::string came = FormatText(LoadResString(536).c_str(), (folder_ + "/secret.key").c_str());
      EXPECT_NE(outcome.boxes.back().find(came), std::string::npos) << outcome.boxes.back();
      EXPECT_EQ(ReadFileBytes(folder_ + "/secret.key"), "mine");
    } else if (f.failure == Failure::RandomBinNotMovedBack) {
      EXPECT_EQ(outcome.boxes.back(), RandomBinNotMovedBackBox(staging));
      // The next run puts the earlier random.bin back, and says so.
      const size_t before = ui.Boxes().size();
      Outcome next = Run(kNewSerial, "New-phrase2!", false);
      ASSERT_FALSE(next.boxes.empty());
      EXPECT_EQ(next.boxes[0], FormatText(LoadResString(544).c_str(), folder_.c_str(), "random.bin"));
      ExpectBoxesReadInRussian(ui.Boxes(), before, namedHere);
    } else if (f.failure == Failure::CertificateFolderStays) {
      const std::string notSynced = FormatText(LoadResString(489).c_str(), keys.c_str(), SystemErrorText(EIO).c_str());
      const std::string notBack =
          FormatText(LoadResString(488).c_str(), folder_.c_str(),
                     (staging + "/" + fs::path(folder_).filename().string()).c_str(), SystemErrorText(EIO).c_str());
      EXPECT_EQ(outcome.boxes.back(),
                FormatText(LoadResString(537).c_str(), folder_.c_str(), (notSynced + "\n" + notBack).c_str()));
      EXPECT_TRUE(NewSetInPlace()) << "the folder the box says stays";
    }
  }

  RestoreOldSet();
  const size_t shown = ui.Boxes().size();
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
  EXPECT_TRUE(NewSetInPlace());
  ExpectBoxesReadInRussian(ui.Boxes(), shown, named);
  if (road != Road::Certificate) {
    // The keys there are replaced only after the question, which is Russian too.
    EXPECT_TRUE(std::any_of(ui.Boxes().begin() + long(shown), ui.Boxes().end(),
                            [](const HeadlessUi::Box& box) { return (box.type & MB_TYPEMASK) == MB_YESNO; }));
  }
  if (road == Road::Compact) {
    EXPECT_TRUE(ReadsInRussian(outcome.status));
  }
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

// The roads that replace key files in a folder that holds some.
class ReplacingRoad : public EveryRoad {};

// An old key file that cannot be looked at may be there: the run stops before anything
// changes and says why, and the folder keeps its keys byte for byte.
TEST_P(ReplacingRoad, AnOldKeyFileThatCannotBeLookedAtStopsTheRunWithTheOldKeys) {
  Prepare(GetParam());
  Outcome outcome;
  {
    FileFailureSeam seam(
        {.failAtStep = 1, .pathSuffix = "/secret.key", .onlyStep = FileStep::Look, .errorNumber = EIO});
    outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(outcome.success);
  ASSERT_FALSE(outcome.boxes.empty());
  // The run's one look at the folder stops it, before its first question.
  const std::string reason = "Cannot look at " + folder_ + "/secret.key: Input/output error.";
  EXPECT_EQ(outcome.boxes.back(), FormatText(LoadResString(512).c_str(), folder_.c_str(), reason.c_str()));
  EXPECT_EQ(outcome.boxes.size(), 1u);
  EXPECT_EQ(FolderContents(folder_), old_);
}

// Whatever holds a key file's name in the folder but is no file (a folder of the user's
// with their work in it, a pipe, a link to a folder) stops the run at its look, before
// its first question: one box names it, and the folder, the records and the sibling
// program's configuration stay as they were.
TEST_P(ReplacingRoad, WhatIsNoFileUnderAKeyFileNameStopsTheRunBeforeAnyQuestion) {
  Prepare(GetParam());
  const std::string registry = ReadFileBytes(registryFile);
  const std::string work = dir.file("work");
  fs::create_directory(work);
  WriteFileBytes(work + "/thesis.odt", "my thesis");
  const std::map<std::string, std::string> thesis = {{"thesis.odt", "my thesis"}};
  enum class Entry { Folder, Pipe, LinkToFolder };
  for (const std::string& name : KeyFileNames()) {
    for (const Entry entry : {Entry::Folder, Entry::Pipe, Entry::LinkToFolder}) {
      const char* kinds[] = {", a folder", ", a pipe", ", a link to a folder"};
      SCOPED_TRACE(name + kinds[int(entry)]);
      RestoreOldSet();
      const std::string path = folder_ + "/" + name;
      fs::remove(path);
      switch (entry) {
        case Entry::Folder:
          fs::create_directory(path);
          WriteFileBytes(path + "/thesis.odt", "my thesis");
          break;
        case Entry::Pipe:
          ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
          break;
        case Entry::LinkToFolder:
          fs::create_directory_symlink(work, path);
          break;
      }
      const std::map<std::string, std::string> before = FolderContents(folder_);
      Outcome outcome = Run(kNewSerial, "New-phrase2!");
      EXPECT_FALSE(outcome.success);
      EXPECT_EQ(outcome.boxes,
                std::vector<std::string>{FormatText(LoadResString(511).c_str(), folder_.c_str(), name.c_str())});
      EXPECT_EQ(FolderContents(folder_), before);
      switch (entry) {
        case Entry::Folder:
          EXPECT_EQ(FolderContents(path), thesis);
          break;
        case Entry::Pipe:
          EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
          break;
        case Entry::LinkToFolder:
          EXPECT_EQ(fs::read_symlink(path), work);
          EXPECT_EQ(FolderContents(work), thesis);
          break;
      }
      EXPECT_FALSE(HasStagingFolder(folder_));
      EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
      if (road_ == Road::StartedBySibling) {
        EXPECT_EQ(ReadFileBytes(cwd.file("Quentrix.exe.config")), kSiblingConfig);
      }
      if (HasFailure()) return;
    }
  }
}

// Two entries whose names differ only in case hold one key file's name: the program
// cannot tell which of them is the user's, so the run stops at its look, names both and
// changes nothing.
TEST_P(ReplacingRoad, TwoSpellingsOfAKeyFileStopTheRunAndTheBoxNamesBoth) {
  Prepare(GetParam());
  const std::string registry = ReadFileBytes(registryFile);
  const struct {
    const char* name;
    const char* other;
  } cases[] = {{"Public.iks", "public.iks"}, {"secret.key", "SECRET.KEY"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    RestoreOldSet();
    WriteFileBytes(folder_ + "/" + c.other, std::string("an older ") + c.other);
    const std::map<std::string, std::string> before = FolderContents(folder_);
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_FALSE(outcome.success);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    const std::string text = LoadResString(510);
    EXPECT_TRUE(outcome.boxes[0] == FormatText(text.c_str(), folder_.c_str(), c.name, c.other) ||
                outcome.boxes[0] == FormatText(text.c_str(), folder_.c_str(), c.other, c.name))
        << outcome.boxes[0];
    EXPECT_EQ(FolderContents(folder_), before);
    EXPECT_FALSE(HasStagingFolder(folder_));
    EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
  }
}

// While a question of the run is open, the user (or a program of theirs: a backup
// tool, a synchronised folder) changes the key folder. The run replaces and removes only
// the very entries it found when it looked, before its questions, and fills only the
// places it found empty in every spelling: whatever came or changed since stops its
// commit before anything moves. One box names it, nothing of the run is left and nothing
// of the folder is moved, and the next run looks at the folder as it is then.
TEST_P(ReplacingRoad, WhatCameOrChangedWhileAQuestionWasOpenIsNeverReplaced) {
  const Road road = GetParam();
  Prepare(road);
  const std::string secret = folder_ + "/secret.key";
  const KeySpelling asWritten;
  // What the folder holds when the run looks.
  enum class Before { OldSet, OldSetWithoutItsExtra, OldSetWithoutRandomBin, Empty };
  const struct {
    const char* what;
    Before before;
    Question question;
    std::function<void()> change;
    std::vector<std::string> named;       // the entry the box names, as spelled (one of them)
    KeySpelling replacedAs;               // the next run replaces the keys under these names...
    std::vector<std::string> nextStops;   // ...or stops at its look with one of these boxes
    const char* onlyWhenTheOldSetHas = nullptr;  // the roads whose old set has that file
    bool onlyWhenTheEmptyFolderIsAsked = false;
  } cases[] = {
      {"the keys put back from a backup into the empty folder", Before::Empty, Question::Link,
       [&] {
         WriteFileBytes(secret, old_.at("secret.key"));
         WriteFileBytes(folder_ + "/pubkeys.key", old_.at("pubkeys.key"));
       },
       {"pubkeys.key", "secret.key"}, asWritten, {}, nullptr, true},
      {"SECRET.KEY put into the empty folder", Before::Empty, Question::Link,
       [&] { WriteFileBytes(folder_ + "/SECRET.KEY", old_.at("secret.key")); },
       {"SECRET.KEY"}, {"SECRET.KEY", "Public.iks", "pubkeys.key"}, {}, nullptr, true},
      {"SECRET.KEY put beside secret.key", Before::OldSet, Question::Replace,
       [&] { WriteFileBytes(folder_ + "/SECRET.KEY", "an older SECRET.KEY"); },
       {"SECRET.KEY"}, asWritten,
       {FormatText(LoadResString(510).c_str(), folder_.c_str(), "SECRET.KEY", "secret.key"),
        FormatText(LoadResString(510).c_str(), folder_.c_str(), "secret.key", "SECRET.KEY")}},
      {"Public.iks swapped for a copy of the same size and time", Before::OldSet, Question::Replace,
       [&] { RenameACopyOver(folder_ + "/Public.iks", OtherBytesOfTheSameSize(old_.at("Public.iks"))); },
       {"Public.iks"}, asWritten, {}},
      {"secret.key swapped for another file of the user's", Before::OldSet, Question::Replace,
       [&] {
         WriteFileBytes(folder_ + "/my other key", "the key of my other account");
         fs::rename(folder_ + "/my other key", secret);
       },
       {"secret.key"}, asWritten, {}},
      {"secret.key rewritten in place, to its length", Before::OldSet, Question::Replace,
       [&] { RewriteInPlace(secret, OtherBytesOfTheSameSize(old_.at("secret.key"))); }, {"secret.key"}, asWritten,
       {}},
      {"private.key, which the new set makes obsolete, rewritten in place", Before::OldSet, Question::Replace,
       [&] { RewriteInPlace(folder_ + "/private.key", OtherBytesOfTheSameSize(old_.at("private.key"))); },
       {"private.key"}, asWritten, {}, "private.key"},
      // No new file takes that name: only the look tells the user's file from the old
      // set's, which the commit removes.
      {"private.key put where the look found none", Before::OldSetWithoutItsExtra, Question::Replace,
       [&] { WriteFileBytes(folder_ + "/private.key", "my private notes"); }, {"private.key"}, asWritten, {},
       "private.key"},
      // Its bytes alone tell it changed: the same file, of its size, its times put back.
      {"secret.key rewritten in place to its length, its times put back", Before::OldSet, Question::Replace,
       [&] {
         const struct stat found = LookAt(secret);
         RewriteInPlace(secret, OtherBytesOfTheSameSize(old_.at("secret.key")));
         KeepTimes(secret, found);
         ASSERT_TRUE(SameTime(LookAt(secret), found));
         ASSERT_EQ(LookAt(secret).st_ino, found.st_ino);
       },
       {"secret.key"}, asWritten, {}},
      // The old set's random.bin goes with its keys, as private.key does, and a new one is
      // written after them: what came under its name in any spelling, or changed there,
      // is the user's.
      {"random.bin rewritten in place, to its length", Before::OldSet, Question::Replace,
       [&] { RewriteInPlace(folder_ + "/random.bin", OtherBytesOfTheSameSize(old_.at("random.bin"))); },
       {"random.bin"}, asWritten, {}, "random.bin"},
      {"random.bin put where the look found none", Before::OldSetWithoutRandomBin, Question::Replace,
       [&] { WriteFileBytes(folder_ + "/random.bin", "my random bytes"); }, {"random.bin"}, asWritten, {},
       "random.bin"},
      {"RANDOM.BIN put where the look found none", Before::OldSetWithoutRandomBin, Question::Replace,
       [&] { WriteFileBytes(folder_ + "/RANDOM.BIN", "my random bytes"); }, {"RANDOM.BIN"}, asWritten, {},
       "random.bin"},
      {"RANDOM.BIN put beside random.bin", Before::OldSet, Question::Replace,
       [&] { WriteFileBytes(folder_ + "/RANDOM.BIN", "my random bytes"); }, {"RANDOM.BIN"}, asWritten,
       {FormatText(LoadResString(510).c_str(), folder_.c_str(), "RANDOM.BIN", "random.bin"),
        FormatText(LoadResString(510).c_str(), folder_.c_str(), "random.bin", "RANDOM.BIN")},
       "random.bin"},
      {"a folder of the user's put under secret.key", Before::OldSet, Question::Replace,
       [&] {
         fs::remove(secret);
         fs::create_directory(secret);
         WriteFileBytes(secret + "/thesis.odt", "my thesis");
       },
       {"secret.key"}, asWritten, {FormatText(LoadResString(511).c_str(), folder_.c_str(), "secret.key")}},
  };
  for (const auto& c : cases) {
    // Only the bound road asks a question when the folder holds no keys.
    if (c.onlyWhenTheEmptyFolderIsAsked && road != Road::BoundKeyFiles) continue;
    if (c.onlyWhenTheOldSetHas && !old_.count(c.onlyWhenTheOldSetHas)) continue;
    SCOPED_TRACE(c.what);
    RestoreOldSet();
    if (c.before == Before::Empty) {
      fs::remove_all(folder_);
      fs::create_directory(folder_);
    } else if (c.before == Before::OldSetWithoutItsExtra) {
      fs::remove(folder_ + "/private.key");
    } else if (c.before == Before::OldSetWithoutRandomBin) {
      fs::remove(folder_ + "/random.bin");
    }
    const std::string registry = ReadFileBytes(registryFile);
    ChangeWhileAsked(c.question, c.change);
    std::vector<std::string> movedAside;
    Outcome outcome = RunNamingMovesAside(&movedAside);
    AnswerAsUsual();
    ASSERT_TRUE(changedWhileAsked_) << "the question was not asked";
    EXPECT_FALSE(outcome.success);
    // Found before the first move: nothing in the folder was moved, not even for a moment.
    EXPECT_EQ(movedAside, std::vector<std::string>{});
    ASSERT_FALSE(outcome.boxes.empty());
    const std::string& last = outcome.boxes.back();
    const auto told = std::find_if(c.named.begin(), c.named.end(), [&](const std::string& entry) {
      return last == FormatText(LoadResString(533).c_str(), folder_.c_str(), entry.c_str());
    });
    ASSERT_NE(told, c.named.end()) << last;
    const std::string changed = FormatText(LoadResString(533).c_str(), folder_.c_str(), told->c_str());
    EXPECT_EQ(std::count_if(outcome.boxes.begin(), outcome.boxes.end(),
                            [&](const std::string& box) { return box.find(changed) != std::string::npos; }),
              1);
    EXPECT_EQ(Snapshot(folder_), afterChange_) << "all as the change left it, and nothing of the run";
    EXPECT_FALSE(HasStagingFolder(folder_));
    EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
    if (road == Road::StartedBySibling) {
      EXPECT_EQ(ReadFileBytes(cwd.file("Quentrix.exe.config")), kSiblingConfig);
    }

    // The next run finds the folder as it is now and asks as usual.
    Outcome next = RunNamingMovesAside(&movedAside);
    if (c.nextStops.empty()) {
      EXPECT_TRUE(next.success) << (next.boxes.empty() ? "no box" : next.boxes.back());
      // Each key file the folder held went aside, under its name there.
      std::vector<std::string> held;
      const std::vector<std::string> keyFiles = KeyFileNames();
      for (const auto& [entry, what] : afterChange_) {
        if (std::any_of(keyFiles.begin(), keyFiles.end(),
                        [&](const std::string& name) { return SameNameIgnoringCase(entry, name); })) {
          held.push_back("rename ./<staging>/" + entry + ".kept");
        }
      }
      std::sort(movedAside.begin(), movedAside.end());
      EXPECT_EQ(movedAside, held);
      EXPECT_NE(std::find(next.boxes.begin(), next.boxes.end(), ReplaceQuestion()), next.boxes.end());
      EXPECT_TRUE(NewSetInPlace(c.replacedAs));
    } else {
      ASSERT_EQ(next.boxes.size(), 1u);
      EXPECT_NE(std::find(c.nextStops.begin(), c.nextStops.end(), next.boxes[0]), c.nextStops.end())
          << next.boxes[0];
      EXPECT_EQ(Snapshot(folder_), afterChange_);
    }
    if (HasFailure()) return;
  }
}

// The roads that write random.bin after the keys. Each asks, before it changes a folder
// that holds no keys, whether the new keys are bound to this computer (the sibling
// program's road, whether they are made unbound): the only question of a run that
// replaces nothing.
class RoadWritingRandomBytes : public EveryRoad {};

// random.bin is written after the keys are in place, and only over what the run's look
// found under its name, in any spelling; through a link of the user's, only while the
// link leads to what the look found. What came or changed there while the link question
// was open, in the folder or behind the link, is the user's: it stays byte for byte, no
// second spelling is made beside it, the link stays a link, the keys and every other
// record are made all the same, and the success box ends with the reason random.bin was
// not written, naming the entry.
TEST_P(RoadWritingRandomBytes, ARandomBinThatCameOrChangedWhileTheLinkQuestionWasOpenStaysAndTheLastBoxSaysSo) {
  const Road road = GetParam();
  Prepare(road);
  askLink_ = true;
  const std::string random = folder_ + "/random.bin";
  const std::string oldRandom = old_.at("random.bin");
  const std::string sibling = cwd.file("Quentrix.exe.config");
  // The file a link under random.bin leads to, outside the folder.
  const std::string behind = dir.file("elsewhere/random.bin");
  // What the folder holds when the run looks: nothing, or random bytes alone (no keys, so
  // no question whether to replace them), in the folder or behind a link, or a link that
  // names nothing yet.
  enum class Before { Empty, OnlyRandomBin, LinkToRandomBin, LinkToNothing };
  const struct {
    const char* what;
    Before before;
    std::function<void()> change;
    std::string named;  // the entry that stays, as the last box names it; empty: random.bin is written
  } cases[] = {
      {"random.bin put into the empty folder", Before::Empty, [&] { WriteFileBytes(random, "my random bytes"); },
       "random.bin"},
      {"RANDOM.BIN put into the empty folder", Before::Empty,
       [&] { WriteFileBytes(folder_ + "/RANDOM.BIN", "my random bytes"); }, "RANDOM.BIN"},
      {"random.bin rewritten in place to its length, its times put back", Before::OnlyRandomBin,
       [&] {
         const struct stat found = LookAt(random);
         RewriteInPlace(random, OtherBytesOfTheSameSize(oldRandom));
         KeepTimes(random, found);
         ASSERT_TRUE(SameTime(LookAt(random), found));
       },
       "random.bin"},
      {"random.bin swapped for a copy of the same size and time", Before::OnlyRandomBin,
       [&] { RenameACopyOver(random, OtherBytesOfTheSameSize(oldRandom)); }, "random.bin"},
      {"random.bin removed, and RANDOM.BIN put there", Before::OnlyRandomBin,
       [&] {
         fs::remove(random);
         WriteFileBytes(folder_ + "/RANDOM.BIN", oldRandom);
       },
       "RANDOM.BIN"},
      {"the file random.bin links to rewritten in place", Before::LinkToRandomBin,
       [&] { WriteInPlace(behind, "my random bytes"); }, "random.bin"},
      {"the file random.bin links to rewritten in place to its length, its times put back", Before::LinkToRandomBin,
       [&] {
         const struct stat found = LookAt(behind);
         RewriteInPlace(behind, OtherBytesOfTheSameSize(oldRandom));
         KeepTimes(behind, found);
       },
       "random.bin"},
      {"a file put where random.bin linked to nothing", Before::LinkToNothing,
       [&] { WriteFileBytes(behind, "my random bytes"); }, "random.bin"},
      // Nothing of the user's stands in the way: random.bin is written.
      {"random.bin removed", Before::OnlyRandomBin, [&] { fs::remove(random); }, ""},
      {"nothing changed", Before::OnlyRandomBin, [] {}, ""},
      {"nothing changed behind the link", Before::LinkToRandomBin, [] {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::remove_all(dir.file("elsewhere"));
    fs::create_directories(folder_);
    fs::create_directories(dir.file("elsewhere"));
    if (c.before == Before::OnlyRandomBin) WriteFileBytes(random, oldRandom);
    if (c.before == Before::LinkToRandomBin) WriteFileBytes(behind, oldRandom);
    const bool linked = c.before == Before::LinkToRandomBin || c.before == Before::LinkToNothing;
    if (linked) fs::create_symlink(behind, random);
    {
      CRegKey key;
      ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
      ASSERT_EQ(key.SetStringValue(KeyPathValueName(), "an earlier value"), RegStatus::Success);
    }
    std::string behindAfterChange;
    ChangeWhileAsked(Question::Link, [&] {
      c.change();
      if (linked) behindAfterChange = ReadFileBytes(behind);
    });
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    AnswerAsUsual();
    ASSERT_TRUE(changedWhileAsked_) << "the link question was not asked";
    EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
    EXPECT_TRUE(NewSetInPlace());
    EXPECT_FALSE(HasStagingFolder(folder_));
    // The records after random.bin are made as in any run.
    EXPECT_EQ(KeyPathValue(), folder_ + "/secret.key");
    if (road == Road::StartedBySibling) {
      EXPECT_NE(ReadFileBytes(sibling).find("value=\"" + folder_ + "/secret.key\""), std::string::npos)
          << ReadFileBytes(sibling);
    }
    std::string last = LoadResString(201) + folder_ + "/Public.iks" + LoadResString(202);
    std::vector<std::string> spellings;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (SameNameIgnoringCase(entry.path().filename().string(), "random.bin")) {
        spellings.push_back(entry.path().filename().string());
      }
    }
    if (c.named.empty()) {
      EXPECT_EQ(spellings, std::vector<std::string>{"random.bin"});
      const std::string written = fs::exists(random) ? ReadFileBytes(random) : "<missing>";
      EXPECT_EQ(written.size(), 408u);
      EXPECT_NE(written, oldRandom) << "random bytes of this run";
    } else {
      const std::string reason = FormatText(LoadResString(540).c_str(), folder_.c_str(), c.named.c_str());
      last += "\n\n" + FormatText(LoadResString(368).c_str(), reason.c_str());
      EXPECT_EQ(spellings, std::vector<std::string>{c.named}) << "one entry of that name, the user's";
      EXPECT_EQ(Snapshot(folder_).at(c.named), afterChange_.at(c.named)) << "the user's, byte for byte";
      if (linked) {
        EXPECT_EQ(ReadFileBytes(behind), behindAfterChange) << "the file behind the link, byte for byte";
      }
    }
    if (linked) {
      EXPECT_EQ(Snapshot(folder_).at("random.bin"), "-> " + behind) << "the user's link stays a link";
    }
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back(), last);
    if (HasFailure()) return;
  }
}

// random.bin is written after the keys in place of the one the folder holds (here a
// folder with no keys). When the new one cannot be moved into its place, and the one the
// folder held cannot be moved back either, the keys stay, and the last box says that the
// earlier random.bin is kept in the staging folder and that the next run puts it back.
// The next run does, byte for byte, and says so before its question.
TEST_P(RoadWritingRandomBytes, ARandomBinThatCannotBeMovedBackIsPutBackByTheNextRun) {
  Prepare(GetParam());
  const std::string random = folder_ + "/random.bin";
  const std::string oldRandom = old_.at("random.bin");
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  WriteFileBytes(random, oldRandom);
  Outcome outcome;
  {
    FileFailureSeam seam(RandomBinCannotBeMovedBack());
    outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(NewSetInPlace());
  const std::vector<std::string> stagings = StagingFolders(folder_);
  ASSERT_EQ(stagings.size(), 1u);
  ASSERT_FALSE(outcome.boxes.empty());
  EXPECT_EQ(outcome.boxes.back(), RandomBinNotMovedBackBox(stagings[0]));
  EXPECT_FALSE(fs::exists(random));
  EXPECT_TRUE(ReadFileBytes(stagings[0] + "/random.bin.kept") == oldRandom) << "the earlier random.bin, kept";

  Outcome next = Run(kNewSerial, "New-phrase2!", false);
  ASSERT_FALSE(next.boxes.empty());
  // The box of a commit of one file speaks of that file alone.
  EXPECT_EQ(next.boxes[0], FormatText(LoadResString(544).c_str(), folder_.c_str(), "random.bin"));
  EXPECT_TRUE(fs::exists(random) && ReadFileBytes(random) == oldRandom) << "the earlier random.bin, byte for byte";
  EXPECT_FALSE(HasStagingFolder(folder_));
  EXPECT_TRUE(NewSetInPlace()) << "the keys of the run before";
}

// A folder made on a file system that ignores case may spell its key files otherwise (as
// FAT media do). The run replaces them as they are spelled, never beside them, and every
// record names the files that are there: the registry value, the sibling program's
// configuration (found in any spelling itself) and the success box.
TEST_P(ReplacingRoad, KeyFilesSpelledOtherwiseAreReplacedAndRecordedAsSpelled) {
  const Road road = GetParam();
  Prepare(road);
  const KeySpelling spelled{"SECRET.KEY", "public.iks", "PUBKEYS.KEY"};
  const KeySpelling written;
  for (const auto& [from, to] : {std::pair{written.secret, spelled.secret}, std::pair{written.iks, spelled.iks},
                                 std::pair{written.store, spelled.store}}) {
    fs::rename(folder_ + "/" + from, folder_ + "/" + to);
  }
  if (road == Road::StartedBySibling) {
    fs::remove(cwd.file("Quentrix.exe.config"));
    siblingConfig_ = "quentrix.exe.config";
  }
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
  // The keys there are the user's to give up: the question comes as for any spelling,
  // and the old set's extra goes with it.
  const std::string question = road == Road::Compact
                                   ? FormatText(LoadResString(403).c_str(), folder_.c_str())
                                   : LoadResString(188) + folder_ + LoadResString(189);
  EXPECT_NE(std::find(outcome.boxes.begin(), outcome.boxes.end(), question), outcome.boxes.end());
  if (road != Road::Compact) {
    EXPECT_FALSE(fs::exists(folder_ + "/private.key"));
  }
  EXPECT_TRUE(NewSetInPlace(spelled));
  for (const std::string& name : {written.secret, written.iks, written.store}) {
    std::vector<std::string> spellings;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (SameNameIgnoringCase(entry.path().filename().string(), name)) {
        spellings.push_back(entry.path().filename().string());
      }
    }
    EXPECT_EQ(spellings.size(), 1u) << name;
  }
  const std::string secretKey = folder_ + "/" + spelled.secret;
  const std::string store = folder_ + "/" + spelled.store;
  EXPECT_EQ(KeyPathValue(), secretKey);
  if (road != Road::Compact) {
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back(), LoadResString(201) + folder_ + "/" + spelled.iks + LoadResString(202));
  }
  if (road == Road::StartedBySibling) {
    EXPECT_FALSE(fs::exists(cwd.file("Quentrix.exe.config"))) << "a second spelling";
    const std::string entry = "\t\t<add key=\"%s\" value=\"%s\"/>\r\n";
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>\r\n\t<appSettings>\r\n";
    expected += FormatText(entry.c_str(), "ServerPubKeysPath", store.c_str());
    expected += FormatText(entry.c_str(), "UserPubKeyPath", store.c_str());
    expected += FormatText(entry.c_str(), "UserSecKeyPath", secretKey.c_str());
    expected += FormatText(entry.c_str(), "User secret key path", secretKey.c_str());
    expected += "\t</appSettings>\r\n</configuration>\r\n";
    EXPECT_EQ(ReadFileBytes(cwd.file("quentrix.exe.config")), expected);
  }
  for (const std::string& recorded : {secretKey, store}) EXPECT_TRUE(fs::is_regular_file(recorded)) << recorded;
}

TEST_P(ReplacingRoad, ARunEndedAtEveryStepNeverPutsAnOldFileOverTheUsers) {
  KillAtEveryStepWithTheUsersFilesInTheEmptyPlaces(GetParam());
}

// A run killed once a new file of it stood in its place, and that file changed by the
// user since: the next run cannot tell it from a file of the user's. Before every new
// file was in, it stops with a box that says where each file is and what the run after
// does once the file is moved away, and that run puts one whole set back. Once every new
// file was in, it finishes the commit: the user's file stays, and the box names it.
TEST_P(ReplacingRoad, ANewFileOfAKilledRunThatTheUserChangedStaysAndTheNextRunSaysWhereEachFileIs) {
  KillAtEveryStepThenChangeANewFileInPlace(GetParam());
}

// A staging folder without its mark is put right all the same when it holds a commit
// record: the keys a killed run moved aside never stay hidden there, and the next run
// tells which set it put in place.
TEST_P(ReplacingRoad, ARunEndedAtEveryStepIsPutRightThoughItsStagingFolderLostItsMark) {
  KillAtEveryStep(GetParam(), LeftBehind::WithoutMark);
}

// A run of an earlier version, which marked no staging folder and recorded nothing of the
// new files but their names, is put right by this version's next run. Where a new file of
// it stands in its place, the run cannot tell it from a file of the user's: it names the
// file and changes nothing until the user has moved it away, then puts the old set back.
TEST_P(ReplacingRoad, ARunOfThePreviousVersionEndedAtEveryStepIsPutRight) {
  KillAtEveryStep(GetParam(), LeftBehind::ByThePreviousVersion);
}

// A sibling configuration that does not parse is the user's to mend: the new keys stay,
// and the box says why the file cannot be read, in the user's language like the rest of
// it.
TEST_F(KeySetCommitTest, ARussianUserReadsWhyTheSiblingConfigurationCannotBeRead) {
  Prepare(Road::StartedBySibling);
  RussianUser russian;
  siblingConfig_.reset();
  const std::string config = fs::current_path().string() + "/Quentrix.exe.config";
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"an unclosed tag", "<configuration>\n  <appSettings>\n    <add key=\"UserSecKeyPath\" value=\"old\" />\n"},
      {"a control character in a tag", "<configuration>\n  <appSettings\x01>\n</configuration>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOldSet();
    WriteFileBytes(config, c.text);
    const size_t shown = ui.Boxes().size();
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(NewSetInPlace());
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back().rfind(LoadResString(372), 0), 0u) << outcome.boxes.back();
    ExpectBoxesReadInRussian(ui.Boxes(), shown, {folder_, config});
    EXPECT_EQ(ReadFileBytes(config), c.text) << "the user's file stays as it is";
  }
}

// The sibling program's configuration is looked at with the key folder, in any spelling:
// one that is there but is no plain file, or cannot be looked at, stops the run at its
// start with a box that says why, before any question or change.
TEST_F(KeySetCommitTest, ASiblingConfigurationThatCannotBeTakenStopsTheRunAtItsStart) {
  Prepare(Road::StartedBySibling);
  siblingConfig_.reset();
  const std::string registry = ReadFileBytes(registryFile);
  const std::string current = fs::current_path().string();
  const std::string config = current + "/Quentrix.exe.config";
  const std::string locked = dir.file("locked");
  // Named as the payment program's configuration, with the reason.
  auto cannotLook = [&](int err) {
    const std::string reason = FormatText(LoadResString(513).c_str(), config.c_str(), std::strerror(err));
    return FormatText(LoadResString(532).c_str(), config.c_str(), reason.c_str());
  };
  const struct {
    const char* name;
    std::function<void()> put;
    std::string box;
    bool unsearchable = false;  // the link names a file in a folder this account cannot search
  } cases[] = {
      {"a link to itself", [&] { fs::create_symlink("Quentrix.exe.config", config); }, cannotLook(ELOOP)},
      {"a folder",
       [&] {
         fs::create_directory(config);
         WriteFileBytes(config + "/notes.txt", "mine");
       },
       FormatText(LoadResString(511).c_str(), current.c_str(), "Quentrix.exe.config")},
      {"two spellings",
       [&] {
         WriteFileBytes(config, kSiblingConfig);
         WriteFileBytes(current + "/quentrix.exe.config", kSiblingConfig);
       },
       FormatText(LoadResString(510).c_str(), current.c_str(), "Quentrix.exe.config", "quentrix.exe.config")},
      {"a link into a folder this account cannot search",
       [&] {
         fs::create_directory(locked);
         WriteFileBytes(locked + "/Quentrix.exe.config", kSiblingConfig);
         fs::permissions(locked, fs::perms::none);
         fs::create_symlink(locked + "/Quentrix.exe.config", config);
       },
       cannotLook(EACCES), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(current)) {
      if (SameNameIgnoringCase(entry.path().filename().string(), "Quentrix.exe.config")) fs::remove_all(entry.path());
    }
    RestoreOldSet();
    c.put();
    const std::map<std::string, std::string> before = Snapshot(current);
    Outcome outcome;
    if (c.unsearchable && geteuid() == 0) {
      // Root searches every folder: the run is another account's.
      bool ran = false;
      ASSERT_NO_FATAL_FAILURE(RunAsAnotherAccount(&outcome, &ran));
      if (!ran) GTEST_SKIP() << "cannot run as another account here";
    } else {
      outcome = Run(kNewSerial, "New-phrase2!");
    }
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(Snapshot(current), before);
    EXPECT_EQ(FolderContents(folder_), old_);
    EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
    if (c.unsearchable) {
      fs::permissions(locked, fs::perms::owner_all);
      EXPECT_EQ(ReadFileBytes(locked + "/Quentrix.exe.config"), kSiblingConfig);
    }
  }
}

// The sibling program's configuration was there when the run looked, but cannot be
// looked at when the run comes to update it (here a link to itself took its place while
// the question was open): the keys are made and kept, the last box says that a later
// step failed and names the file, and the link stays as it is.
TEST_F(KeySetCommitTest, ASiblingConfigurationThatCannotBeLookedAtWhenItIsUpdatedIsNamedAndStays) {
  Prepare(Road::StartedBySibling);
  const std::string config = fs::current_path().string() + "/Quentrix.exe.config";
  ChangeWhileAsked(Question::Replace, [&] {
    fs::remove(config);
    fs::create_symlink("Quentrix.exe.config", config);
  });
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  ASSERT_TRUE(changedWhileAsked_);
  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(NewSetInPlace());
  EXPECT_EQ(KeyPathValue(), folder_ + "/secret.key");
  ASSERT_FALSE(outcome.boxes.empty());
  const std::string& last = outcome.boxes.back();
  EXPECT_EQ(last.rfind(LoadResString(372), 0), 0u) << last;
  EXPECT_NE(last.find(config), std::string::npos) << last;
  EXPECT_NE(last.find(SystemErrorText(ELOOP)), std::string::npos) << last;
  ASSERT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(fs::read_symlink(config), "Quentrix.exe.config");
}

// An entry of any kind whose name differs from the certificate folder's at most in letter
// case holds that name where the key folders are kept on a file system that ignores
// case, and the run would refuse it: the page takes the next numbered name free in every
// spelling, and the run makes the certificate folder there. The user's entries stay as
// they were.
TEST_F(KeySetCommitTest, AnEntryOfTheCertificateFolderNameInAnyCaseMakesThePageTakeTheNextName) {
  Prepare(Road::Certificate);
  const std::string name = fs::path(folder_).filename().string();
  ASSERT_NE(OtherCase(name), name);
  const std::string date = name.substr(name.find('_'));
  const std::string nowhere = dir.file("not-mounted/certificates");
  enum class Kind { File, Folder, LinkToNothing, Pipe };
  const struct {
    const char* what;
    std::vector<std::pair<Kind, std::string>> entries;  // the user's
    std::string next;                                   // the name the run makes its folder under
    std::string commonName = "dealer9";
  } cases[] = {
      {"a file of that name", {{Kind::File, name}}, name + "1"},
      {"a file of that name in another case", {{Kind::File, OtherCase(name)}}, name + "1"},
      // As a disk not mounted.
      {"a link of that name that names nothing", {{Kind::LinkToNothing, name}}, name + "1"},
      {"a pipe of that name", {{Kind::Pipe, name}}, name + "1"},
      {"a folder of that name in another case", {{Kind::Folder, OtherCase(name)}}, name + "1"},
      {"that name in another case, and the first numbered one in another case",
       {{Kind::Folder, OtherCase(name)}, {Kind::Folder, OtherCase(name + "1")}}, name + "2"},
      {"that very name, and the first numbered one in another case",
       {{Kind::Folder, name}, {Kind::Folder, OtherCase(name + "1")}}, name + "2"},
      {"a file of that name, and a pipe of the first numbered one in another case",
       {{Kind::File, name}, {Kind::Pipe, OtherCase(name + "1")}}, name + "2"},
      {"a Cyrillic name's folder in capitals", {{Kind::Folder, "ИВАНОВ" + date}}, "Иванов" + date + "1", "Иванов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreOldSet();
    config->cert.subject[4] = c.commonName;
    for (const auto& [kind, entry] : c.entries) {
      const std::string path = keys + "/" + entry;
      switch (kind) {
        case Kind::File:
          WriteFileBytes(path, "my notes");
          break;
        case Kind::Folder:
          fs::create_directory(path);
          WriteFileBytes(path + "/thesis.odt", "my thesis in " + entry);
          break;
        case Kind::LinkToNothing:
          fs::create_symlink(nowhere, path);
          break;
        case Kind::Pipe:
          ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
          break;
      }
    }
    const std::map<std::string, std::string> before = Snapshot(keys);
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_TRUE(outcome.success) << (outcome.boxes.empty() ? "no box" : outcome.boxes.back());
    EXPECT_TRUE(CertificateFilesAreOneSet(keys + "/" + c.next, "New-phrase2!"));
    std::map<std::string, std::string> now = Snapshot(keys);
    EXPECT_EQ(now.erase(c.next), 1u) << "the certificate folder is " << c.next;
    EXPECT_EQ(now, before) << "the user's entries as they were, and nothing more";
    EXPECT_FALSE(fs::exists(nowhere));
  }
}

// The certificate folder's name must still be free in every spelling when the folder is
// put in place: a folder of the user's that came under it in another letter case while
// the link question was open stops the run, which leaves nothing of the certificate. The
// next run's page takes the next numbered name.
TEST_F(KeySetCommitTest, ACertificateFolderNameTakenWhileTheLinkQuestionIsOpenStopsTheRun) {
  Prepare(Road::Certificate);
  const std::string name = fs::path(folder_).filename().string();
  const std::string mine = keys + "/" + OtherCase(name);
  ChangeWhileAsked(Question::Link, [&] {
    fs::create_directory(mine);
    WriteFileBytes(mine + "/thesis.odt", "my thesis");
  });
  Outcome outcome = Run(kNewSerial, "New-phrase2!");
  ASSERT_TRUE(changedWhileAsked_) << "no link question";
  EXPECT_FALSE(outcome.success);
  ASSERT_FALSE(outcome.boxes.empty());
  const std::string reason = FormatText(LoadResString(514).c_str(), keys.c_str(), OtherCase(name).c_str());
  EXPECT_EQ(outcome.boxes.back(), FormatText(LoadResString(469).c_str(), folder_.c_str(), reason.c_str()));
  EXPECT_EQ(Snapshot(keys), afterChange_) << "nothing of the certificate, the user's folder as it is";
  EXPECT_FALSE(HasStagingFolder(keys));

  AnswerAsUsual();
  Outcome next = Run(kNewSerial, "New-phrase2!");
  EXPECT_TRUE(next.success) << (next.boxes.empty() ? "no box" : next.boxes.back());
  EXPECT_TRUE(CertificateFilesAreOneSet(folder_ + "1", "New-phrase2!"));
  EXPECT_EQ(FolderContents(mine), (std::map<std::string, std::string>{{"thesis.odt", "my thesis"}}));
}

TEST_F(KeySetCommitTest, ALinkedKeyFileStopsTheRunAndStaysALink) {
  for (const char* name : {"secret.key", "pubkeys.key"}) {
    SCOPED_TRACE(name);
    fs::remove_all(keys);
    Prepare(Road::KeyFiles);
    // The file lies elsewhere: a removable disk, a store several folders share.
    const std::string elsewhere = dir.file(std::string("elsewhere-") + name);
    fs::rename(folder_ + "/" + name, elsewhere);
    fs::create_symlink(elsewhere, folder_ + "/" + name);
    const std::string linkedBytes = ReadFileBytes(elsewhere);
    Outcome outcome = Run(kNewSerial, "New-phrase2!");
    EXPECT_FALSE(outcome.success);
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back(),
              FormatText(LoadResString(467).c_str(), (folder_ + "/" + name).c_str(), folder_.c_str()));
    EXPECT_TRUE(fs::is_symlink(folder_ + "/" + name));
    EXPECT_EQ(ReadFileBytes(elsewhere), linkedBytes);
    EXPECT_EQ(FolderContents(folder_), old_);
    EXPECT_FALSE(HasStagingFolder(folder_));
  }
}

// A run killed while it wrote a file leaves the writer's temporary file beside it; the
// next write of that file, under the lock every writer of it holds, removes it.
TEST_F(KeySetCommitTest, TheTemporaryFileOfAKilledWriteGoesWithTheNextWriteOfTheFile) {
  Prepare(Road::StartedBySibling);
  const struct {
    const char* file;
    std::string folder;
  } cases[] = {
      {"random.bin", folder_},
      {"registry.reg", dir.str()},
      {"Quentrix.exe.config", cwd.str()},
  };
  // In the folder, or in a staging folder in it, where a file written after the keys is
  // made before it goes in.
  auto temporaries = [](const std::string& folder, const std::string& file) {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      n += entry.path().filename().string().rfind("." + file + ".tmp-", 0) == 0;
    }
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    bool left = false;
    for (long long step = 1; !left; ++step) {
      std::fflush(nullptr);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SetFileFailurePlan(FileFailurePlan{
            .failAtStep = step, .pathSuffix = c.file, .endsProcess = true});
        (void)Run(kNewSerial, "New-phrase2!");
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess) << "no step on the file left its temporary file";
      left = temporaries(c.folder, c.file) > 0;
    }
    Outcome next = Run(kNewSerial, "New-phrase2!");
    EXPECT_TRUE(next.success) << (next.boxes.empty() ? "no box" : next.boxes.back());
    EXPECT_EQ(temporaries(c.folder, c.file), 0);
  }
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  std::string name = Name(info.param);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(KeySets, EveryRoad,
                         ::testing::Values(Road::KeyFiles, Road::BoundKeyFiles, Road::StartedBySibling,
                                           Road::NetworkKeys, Road::Certificate, Road::Compact),
                         RoadName);

INSTANTIATE_TEST_SUITE_P(KeySets, RoadWritingRandomBytes,
                         ::testing::Values(Road::BoundKeyFiles, Road::StartedBySibling, Road::NetworkKeys),
                         RoadName);

INSTANTIATE_TEST_SUITE_P(KeySets, ReplacingRoad,
                         ::testing::Values(Road::KeyFiles, Road::BoundKeyFiles, Road::StartedBySibling,
                                           Road::NetworkKeys, Road::Compact),
                         RoadName);

}  // namespace
