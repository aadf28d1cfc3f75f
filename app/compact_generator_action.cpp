// "Generate" of the compact generator dialog: the key folder, the road to files or to
// the token, the network's keys, the key-path value, the folder shown and the countdown.
#include <cstdio>
#include <ctime>

#include "app/code_phrase.h"
#include "app/compact_generator_dialog.h"
#include "app/config.h"
#include "app/file_utils.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/shell/folders.h"
#include "platform/ui/message_box.h"

namespace {

// Control ids of the dialog, used with EditText, GetDlgItem, IsDlgButtonChecked and
// SetDlgItemText.
enum : int {
  kDestination = 1116,
  kPassword = 1110,
  kRepeat = 1006,
  kLinkYes = 1117,
  kLinkNo = 1118,
  kStatus = 1112,
  kGenerate = 1115,
  kExit = 1119,
};

// String-table ids read through LoadResString. For the ids passed to Format, the first argument
// fills the first conversion and the second argument, if any, fills the next: the folder and its
// error, the folder alone, the failure list, or the registry error.
enum : unsigned {
  kTextError = 142,
  kTextAttention = 182,
  kTextSuccess = 201,
  kTextGenerating = 256,
  kTextExit = 264,
  kTextInformation = 266,
  kTextNoBaseFolder = 401,
  kTextFolderNotMade = 402,
  kQuestionReplaceKeys = 403,
  kTextImportsFailed = 404,
  kTextKeyPathNotRecorded = 405,
};

constexpr uintptr_t kCountdownTimer = 1;
// Used when the configured keySize is zero or negative.
constexpr int kDefaultKeyBits = 2048;
// The network's keys added to a new "pubkeys.key": entry 2, then the first two slots of
// the first country for a card that is no Rador card (entries 10 and 16).
constexpr unsigned kNetworkKeys[] = {2, 10, 16};

// Treats the loaded string as a printf format fed two C strings, with b empty unless given. Output
// longer than 4095 characters is cut off.
std::string Format(unsigned id, const std::string& a, const std::string& b = {}) {
  const std::string format = LoadResString(id);
  char text[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format.c_str(), a.c_str(), b.c_str());
#pragma GCC diagnostic pop
  return text;
}

// Four-digit year, month and day joined by dots. It ends the registry value name, so there is one
// value name per day.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y.%m.%d", &local);
  return date;
}

}  // namespace

bool LightTrovax::PrepareKeyFolder(const std::string& folder) {
  if (FileResult made = CreateDirectoryPath(folder); !made) {
    MessageBoxA(m_hWnd, Format(kTextFolderNotMade, folder, made.error), LoadResString(kTextInformation), MB_OK);
    return false;
  }
  return true;
}

// Tries every entry of kNetworkKeys even after a failure, then shows all the errors in one box,
// one per line. Nothing is shown when every import succeeds.
void LightTrovax::ImportNetworkKeys(KeyHandle* secret, const std::string& folder) {
  std::string failures;
  for (unsigned id : kNetworkKeys) {
    std::string error = ImportBuiltInKeyToFile(secret, id, folder);
    if (!error.empty()) failures += (failures.empty() ? "" : "\n") + error;
  }
  if (!failures.empty()) {
    MessageBoxA(m_hWnd, Format(kTextImportsFailed, failures), LoadResString(kTextError), MB_ICONEXCLAMATION);
  }
}

// The value recorded is the token key id, or, for files, the secret.key inside the same userId
// folder that OnOK generated into.
void LightTrovax::RecordKeyPath(const std::string& baseFolder, const std::string& keyFolder) {
  const std::string value =
      DestinationIsToken() ? presets_.keyId : JoinPath(JoinPath(baseFolder, presets_.userId), "secret.key");
  CRegKey key;
  RegStatus status = key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys");
  // The value is written only once the key was created, so the error shown comes from whichever
  // step failed first.
  if (status == RegStatus::Success) status = key.SetStringValue("Pellund " + Today(), value);
  if (status != RegStatus::Success) {
    MessageBoxA(m_hWnd, Format(kTextKeyPathNotRecorded, key.LastError()), LoadResString(kTextError),
                MB_ICONEXCLAMATION);
  }
  (void)keyFolder;
}

void LightTrovax::OnOK() {
  SecureString password = EditText(kPassword);

  std::optional<std::string> base = CompactBaseFolder();
  if (!base) {
    MessageBoxA(m_hWnd, LoadResString(kTextNoBaseFolder), LoadResString(kTextInformation), MB_OK);
    return;
  }
  const std::string keyFolder = JoinPath(*base, presets_.userId);
  if (!PrepareKeyFolder(keyFolder)) return;

  const uint32_t serial = *PresetSerial(presets_.keyId);
  // A positive configured keySize wins; for example, 0 gives 2048.
  const int bits = Config::Instance()->keySize > 0 ? Config::Instance()->keySize : kDefaultKeyBits;
  const bool token = DestinationIsToken();

  KeyHandle secret{};
  KeyHandle pub{};
  int code = 0;
  std::string error;
  bool done = false;
  if (token) {
    // The device is found by the destination list's selected text; an unknown name passes null.
    auto device = devices.find(m_destination.GetLBText(m_destination.GetCurSel()));
    done = GenerateKeysOnToken(device == devices.end() ? nullptr : &device->second, &pub, serial,
                               presets_.userId, password, keyFolder, bits, &code, &error);
  } else {
    // A secret key already there goes only when the user says so.
    if (PathExists(FileInFolder(keyFolder, "secret.key")) &&
        MessageBoxA(m_hWnd, Format(kQuestionReplaceKeys, keyFolder), LoadResString(kTextAttention),
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
      // Returns before any key handle is filled, so there is nothing to close.
      return;
    }
    SecureString phrase;
    // The password becomes the code phrase first. A failure here leaves done false and is reported
    // through the box below.
    if (PhraseBytesResult bytes = CodePhraseBytes(password.view(), phrase); !bytes) {
      error = bytes.error;
    } else {
      done = GenerateKeysToFiles(&secret, &pub, serial, presets_.userId, phrase, keyFolder,
                                 IsDlgButtonChecked(kLinkYes) == BST_CHECKED, bits, &code, &error);
    }
  }
  if (!done) {
    // A question answered no ends the action without a box.
    if (!error.empty()) MessageBoxA(m_hWnd, error, LoadResString(kTextError), MB_ICONEXCLAMATION);
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    return;
  }

  // From here on the inputs and Generate stay disabled, so a second run can't start.
  for (int id : {kGenerate, kPassword, kRepeat, kLinkNo, kLinkYes, kDestination}) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(FALSE);
  }
  SetDlgItemText(kStatus, LoadResString(kTextGenerating));
  m_progress.SetPos(2);

  // Network keys go into the folder only in file mode, while the secret handle is still open.
  if (!token) ImportNetworkKeys(&secret, keyFolder);
  (void)CloseKey(&secret);
  (void)CloseKey(&pub);
  SetDlgItemText(kStatus, LoadResString(kTextSuccess));
  m_progress.SetPos(4);

  (void)OpenFolderInShell(keyFolder);
  RecordKeyPath(*base, keyFolder);
  SetDlgItemText(kExit, LoadResString(kTextExit));
  // After success the Exit button's text changes and a one-second timer starts.
  SetTimer(kCountdownTimer, 1000);
}
