// The key-generation run on a headless screen: fresh settings, a temporary current
// folder (where the sibling program's configuration lives), a fixed computer identity for
// bound keys, and a key card file. A test fills page 1, clicks "Generate" and answers the
// run's boxes from its script.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "binding/anchor_identity.h"
#include "tests/app/app_fixture.h"

// Typed into both phrase fields unless a test says otherwise.
inline constexpr const char* kRunPhrase = "Kl\xD1\x8E\xD1\x87-2024!";  // "Klюч-2024!"

// A fixed identity in place of this computer's.
int RunTestIdentity(char* out, int size);

// The files of a folder and their bytes (folders as "<dir>").
std::map<std::string, std::string> FolderContents(const std::string& folder);

// The key documents of a file such as "pubkeys.key".
int DocumentsIn(const std::string& path);

// A key card as the network issues it.
std::string MakeCard(const std::string& userId, uint32_t serial);

struct RunInput {
  int source = 1;            // 0 server, 1 file, 2 certificate mode
  std::string cardFile;      // source 1
  std::string folder;
  std::string phrase = kRunPhrase;
  std::string repeat = kRunPhrase;
  int link = 0;              // 0 No, 1 Yes, -1 neither
  std::string login, password;
  int country = -1;          // -1: leave the page's choice
  bool useKeyName = false;   // the key-name box (ticked at start); unticked unless asked
  std::string keyName;       // typed into the key-name edit when the box is ticked
  std::string pfx;           // source 2: typed into both PKCS#12 password fields
};

class GenerateRunTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The next box of the next Generate, whose text must contain `textPart`, gets `answer`.
  void Answer(std::string textPart, int answer) { answers_.emplace_back(std::move(textPart), answer); }
  // Opens the sheet, fills page 1 from `input`, clicks "Generate" (the boxes get the
  // answers given before), runs `after` and closes the sheet with "Exit".
  void Generate(const RunInput& input, const std::function<void(CMyPropertySheet&)>& after = {});
  // Writes a key-card file named after the user and returns its path.
  std::string CardFile(const std::string& userId, uint32_t serial);
  // The run's input for a card file into `folder`.
  RunInput FromFile(const std::string& userId, uint32_t serial, const std::string& folder);

  // The boxes the run showed, by text.
  std::vector<std::string> BoxTexts() const;

  // Opens "secret.key" of the folder with the phrase; its serial, or a negative code.
  long OpenSecretKey(const std::string& folder, const std::string& phrase, bool anchored);

  Config* config = Config::Instance();
  TempDir cwd;
  std::string keys = dir.file("keys");

 private:
  std::vector<std::pair<std::string, int>> answers_;
  std::string savedCwd_;
  ScopedIdentityCollector identity_{RunTestIdentity};
};
