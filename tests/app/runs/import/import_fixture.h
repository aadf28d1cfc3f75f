// Keys and folders for the import tests: the participant's key pair and two peers' public
// keys made once per test program on engine 0, a key folder per test, and a run of the
// sheet with the import page active.
#pragma once

#include <functional>
#include <string>

#include "app/runs/import_public_key.h"
#include "app/sheet/main_sheet.h"
#include "binding/anchor_identity.h"
#include "signature/frame/library.h"
#include "tests/app/app_fixture.h"
#include "tests/app/runs/import/recording_screen.h"

// The participant's code phrase as typed; "secret.key" holds it as windows-1251 bytes.
inline constexpr const char* kPhrase = "Ключ-2024!";

struct TestKeys {
  KeyHandle secret{};
  KeyHandle publicKey{};
  KeyHandle peer{};       // serial 2002, "PEER02"
  KeyHandle otherPeer{};  // serial 3003, "PEER03"
};

// A fixed identity in place of this computer's, for anchored files.
int TestComputerIdentity(char* out, int size);

// Made at the first call; the library keeps running engine 0 from then on.
TestKeys& Keys();

// The key's "NS" document, uncertified.
std::string PublicKeyDocument(KeyHandle& key);

// The "NS" documents of a store text with the given owner serial.
int DocumentsWithSerial(const std::string& store, uint32_t serial);


class ImportTest : public AppTest {
 public:
  void SetUp() override;

  // Writes "secret.key" into the folder, anchored to this computer or plain.
  void WriteSecretKey(bool anchored);
  // Writes a file of the given documents; its path.
  std::string WriteKeyFile(const std::string& name, const std::string& text);

  // Runs the sheet with the import page active: `steps`, then "Exit".
  void RunImportPage(const std::function<void(CMyPropertySheet&)>& steps);
  // Fills the import page and clicks "Import".
  void ClickImport(CMyPropertySheet& sheet, const std::string& phrase, const std::string& folder,
                   const std::string& file);

  using AppTest::dir;
  using AppTest::ui;
  std::string folder = dir.file("keys");
  std::string store = folder + "/pubkeys.key";
  ScopedIdentityCollector identity_{TestComputerIdentity};
};
