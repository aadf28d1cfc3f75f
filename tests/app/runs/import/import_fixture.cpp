/*
 * Shared keys and fixture steps for the import tests. Keys() makes three 512-bit key pairs on the
 * rsaref engine at its first call and never frees them, so their handles stay valid for the whole
 * program. ImportTest::SetUp creates the key folder and sets the import-related Config fields.
 * Tests then write files with WriteSecretKey and WriteKeyFile and drive the sheet with
 * RunImportPage, whose steps usually end in ClickImport.
 */
#include "tests/app/runs/import/import_fixture.h"

#include <cstring>
#include <filesystem>

#include "app/settings/config.h"
#include "binding/key_hard_anchor.h"
#include "platform/text/cp1251.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"

int TestComputerIdentity(char* out, int size) {
  static const char kIdentity[] = "IMPORT TEST COMPUTER";
  // The buffer needs room beyond the literal's 21 bytes, so size must be at least 22. The result
  // is 20 zero-padded characters.
  if (!out || size <= static_cast<int>(sizeof kIdentity)) return -1;
  std::memset(out, 0, static_cast<size_t>(size));
  std::memcpy(out, kIdentity, sizeof kIdentity - 1);
  return static_cast<int>(sizeof kIdentity - 1);
}

TestKeys& Keys() {
  static TestKeys* keys = [] {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    (void)CryptoLibInitWith(kEngines);
    auto* made = new TestKeys;
    KeyHandle unused{};
    EXPECT_EQ(GenerateKeyPair(RsarefEngine, 1001, "ALICE", &made->secret, &made->publicKey, 512), 0);
    EXPECT_EQ(GenerateKeyPair(RsarefEngine, 2002, "PEER02", &unused, &made->peer, 512), 0);
    (void)CloseKey(&unused);
    EXPECT_EQ(GenerateKeyPair(RsarefEngine, 3003, "PEER03", &unused, &made->otherPeer, 512), 0);
    (void)CloseKey(&unused);
    return made;
  }();
  return *keys;
}

std::string PublicKeyDocument(KeyHandle& key) {
  std::string out(kKeyDocumentCapacity, '\0');
  int length = ExportPublicKey(out.data(), static_cast<int>(out.size()), &key, nullptr);
  EXPECT_GT(length, 0);
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  // The trailing CRLF lets documents be concatenated into one store text.
  return out + "\r\n";
}

int DocumentsWithSerial(const std::string& store, uint32_t serial) {
  int count = 0;
  size_t offset = 0;
  KeyDocumentInfo info{};
  for (;;) {
    int used = ReadKeyDocument(store.data() + offset, static_cast<int>(store.size() - offset), &info);
    if (used <= 0) break;
    // Only "NS" documents with the matching owner serial add one. Others are skipped but still
    // consumed, so the scan goes on past them.
    count += info.ownerSerial == serial && std::strncmp(info.type, "NS", 2) == 0;
    offset += static_cast<size_t>(used);
  }
  return count;
}

void ImportTest::SetUp() {
  AppTest::SetUp();
  (void)Keys();
  std::filesystem::create_directories(folder);
  Config* config = Config::Instance();
  config->tokensAvailable = 0;
  config->extendedInt = 1;
  config->engine = 0;
  config->HardArchor = 1;
  config->ImpKeyFolder.clear();
  config->importKeyFile.clear();
}

void ImportTest::WriteSecretKey(bool anchored) {
  SecureString bytes;
  ASSERT_TRUE(Utf8ToCp1251(kPhrase, bytes));
  KeyHardAnchor anchor(anchored);
  ASSERT_GT(anchor.WriteSecretKeyFile((folder + "/secret.key").c_str(), bytes.c_str(), &Keys().secret), 0);
}

std::string ImportTest::WriteKeyFile(const std::string& name, const std::string& text) {
  std::string path = dir.file(name);
  WriteFileBytes(path, text);
  return path;
}

void ImportTest::RunImportPage(const std::function<void(CMyPropertySheet&)>& steps) {
  CMyPropertySheet sheet;
  ui.OnModal([&](CWnd&) {
    PumpPostedMessages();
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
    // Asserted so that `steps` always acts on the import page.
    ASSERT_EQ(sheet.GetActivePage(), &sheet.page2);
    steps(sheet);
    UserClick(sheet.m_hWnd->Child(IDCANCEL));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

void ImportTest::ClickImport(CMyPropertySheet& sheet, const std::string& phrase,
                             const std::string& keyFolder, const std::string& file) {
  UserType(sheet.page2.m_phrase.m_hWnd, phrase);
  UserType(sheet.page2.m_folder.m_hWnd, keyFolder);
  UserType(sheet.page2.m_file.m_hWnd, file);
  UserClick(sheet.m_hWnd->Child(IDOK));
}
