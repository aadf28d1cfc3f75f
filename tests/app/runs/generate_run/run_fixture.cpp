/*
 * Helpers and the GenerateRunTest fixture for the key-generation run tests. SetUp starts the
 * crypto library once per process, resets the shared Config with a few fields fixed, and moves
 * into the temporary cwd; TearDown moves back and resets Config again. Generate drives one modal
 * sheet: queued answers go to the ui before DoModal, and the OnModal callback fills page 1 from
 * RunInput, clicks OK, runs the caller's check and exits. The other helpers inspect what a run
 * left behind.
 */
#include "tests/app/runs/generate_run/run_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "binding/key_hard_anchor.h"
#include "platform/text/cp1251.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_operations.h"

namespace fs = std::filesystem;

int RunTestIdentity(char* out, int size) {
  static const char kIdentity[] = "RUN TEST COMPUTER";
  // The buffer must be larger than the literal with its terminator: 17 characters make sizeof 18,
  // so size must be at least 19, or the result is -1.
  if (!out || size <= static_cast<int>(sizeof kIdentity)) return -1;
  std::memset(out, 0, static_cast<size_t>(size));
  std::memcpy(out, kIdentity, sizeof kIdentity - 1);
  return static_cast<int>(sizeof kIdentity - 1);
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Keys are bare file names, and only the top level is read. Any entry that is not a regular
    // file maps to "<dir>", so a test can compare a whole folder with one map.
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

std::string MakeCard(const std::string& userId, uint32_t serial) {
  char card[512];
  int length = MakeKeyCard(card, sizeof card, userId.c_str(), serial);
  EXPECT_GT(length, 0);
  return std::string(card, length > 0 ? static_cast<size_t>(length) : 0);
}

int DocumentsIn(const std::string& path) {
  std::string store = ReadFileBytes(path);
  int count = 0;
  size_t offset = 0;
  KeyDocumentInfo info{};
  for (;;) {
    // Each call parses one document at the offset and returns the bytes it used. Counting stops at
    // the first zero or negative result, so trailing bytes that do not parse are not counted.
    int used = ReadKeyDocument(store.data() + offset, static_cast<int>(store.size() - offset), &info);
    if (used <= 0) break;
    ++count;
    offset += static_cast<size_t>(used);
  }
  return count;
}

void GenerateRunTest::SetUp() {
  AppTest::SetUp();
  // A function-local static runs CryptoLibInit once per test process; later SetUps reuse its
  // outcome.
  static const bool started = CryptoLibInit() >= 0;
  ASSERT_TRUE(started);
  *config = Config();
  config->extendedInt = 1;  // the key-length list is there: the tests make 1024-bit keys
  config->importKey = 0;
  config->openFolder = 0;
  config->copyPath = 0;
  config->addKeyCard2Path = 0;
  char buffer[PATH_MAX];
  // If getcwd fails, this falls back to "/", so TearDown still has a folder to return to.
  savedCwd_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
  ASSERT_EQ(chdir(cwd.str().c_str()), 0);
}

void GenerateRunTest::TearDown() {
  (void)chdir(savedCwd_.c_str());
  AppTest::TearDown();
  *config = Config();
}

std::string GenerateRunTest::CardFile(const std::string& userId, uint32_t serial) {
  std::string path = dir.file(userId + ".dat");
  WriteFileBytes(path, MakeCard(userId, serial));
  return path;
}

RunInput GenerateRunTest::FromFile(const std::string& userId, uint32_t serial, const std::string& folder) {
  RunInput input;
  input.cardFile = CardFile(userId, serial);
  input.folder = folder;
  return input;
}

void GenerateRunTest::Generate(const RunInput& input, const std::function<void(CMyPropertySheet&)>& after) {
  CMyPropertySheet sheet;
  ui.OnModal([&](CWnd&) {
    PumpPostedMessages();
    CMyPropertyPage1& page = sheet.page1;
    // Indexed by input.source, so source must be 0, 1 or 2.
    static const int kSources[] = {1068, 1067, 1071};
    UserClick(page.m_hWnd->Child(kSources[input.source]));
    // A link of -1 clicks neither button and leaves the page's own choice.
    if (input.link == 0) UserClick(page.m_hWnd->Child(1079));
    if (input.link == 1) UserClick(page.m_hWnd->Child(1080));
    UserSelect(page.m_keyLength.m_hWnd, 0);  // 1024 bits
    if (input.country >= 0) UserSelect(page.m_country.m_hWnd, input.country);
    if (input.source == 1) UserType(page.m_keyCardFile.m_hWnd, input.cardFile);
    if (input.source == 0) {
      UserType(page.m_hWnd->Child(1072), input.login);
      UserType(page.m_hWnd->Child(1076), input.password);
    }
    HWND keyNameBox = page.m_hWnd->Child(1087);
    // A click flips the box, so it is clicked only when its state differs from useKeyName.
    if ((page.IsDlgButtonChecked(1087) == BST_CHECKED) != input.useKeyName) UserClick(keyNameBox);
    if (input.useKeyName) UserType(page.m_hWnd->Child(1088), input.keyName);
    UserType(page.m_folder.m_hWnd, input.folder);
    UserType(page.m_phrase.m_hWnd, input.phrase);
    UserType(page.m_phraseRepeat.m_hWnd, input.repeat);
    if (input.source == 2) {
      UserType(page.m_pfx.m_hWnd, input.pfx);
      UserType(page.m_pfxRepeat.m_hWnd, input.pfx);
    }
    // Pumping after OK lets the run's posted work finish before `after` sees the sheet.
    UserClick(sheet.m_hWnd->Child(IDOK));
    PumpPostedMessages();
    if (after) after(sheet);
    UserClick(sheet.m_hWnd->Child(IDCANCEL));
  });
  // Answers must be registered before DoModal because the boxes appear inside the modal loop.
  // Clearing them keeps one Generate's answers from reaching the next.
  for (auto& [text, answer] : answers_) ui.AnswerBox(text, answer);
  answers_.clear();
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

std::vector<std::string> GenerateRunTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : ui.Boxes()) texts.push_back(box.text);
  return texts;
}

long GenerateRunTest::OpenSecretKey(const std::string& folder, const std::string& phrase, bool anchored) {
  SecureString bytes;
  // A failed conversion to windows-1251 bytes returns -1000 before the file is opened.
  if (!Utf8ToCp1251(phrase, bytes)) return -1000;
  KeyHardAnchor anchor(anchored);
  KeyHandle key{};
  int result = anchor.OpenSecretKeyFile(0, (folder + "/secret.key").c_str(), bytes.c_str(), &key);
  long serial = result == 0 ? static_cast<long>(key.serial) : result;
  (void)CloseKey(&key);
  // -2000 marks a file that opened but whose anchoring differs from `anchored`. For example,
  // serial 1234 anchored as expected returns 1234.
  if (result == 0 && anchor.WasAnchored() != static_cast<int>(anchored)) return -2000;
  return serial;
}
