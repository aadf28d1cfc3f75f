// "Generate" of the compact generator dialog: the key folder, the road to files or to
// the token, the network's keys, the key-path value, the folder shown and the countdown.
#include <cstdio>
#include <ctime>

#include "app/compact/compact_generator_dialog.h"
#include "app/helpers/code_phrase.h"
#include "app/helpers/file_utils.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/shell/folders.h"
#include "platform/ui/message_box.h"

namespace {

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

constexpr int kDefaultKeyBits = 2048;
// The first of the network's keys added to "pubkeys.key"; the first two slots of the
// first country for a card that is no Rador card follow it.
constexpr unsigned kFirstNetworkKey = 2;

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y.%m.%d", &local);
  return date;
}

}  // namespace

FolderLock LightTrovax::PrepareKeyFolder(const std::string& folder) {
  if (FileResult made = CreateDirectoryPath(folder); !made) {
    MessageBoxA(m_hWnd,
                FormatText(LoadResString(kTextFolderNotMade).c_str(), folder.c_str(), made.error.c_str()),
                LoadResString(kTextInformation), MB_OK);
    return {};
  }
  // One run at a time in the folder; keys an interrupted run left half replaced are put
  // back (or the replacement finished) before anything else looks at it.
  KeyFolderRecovery recovery = RecoverKeyFolder(folder);
  if (!recovery.ok) {
    MessageBoxA(m_hWnd, recovery.message, LoadResString(kTextError), MB_ICONEXCLAMATION);
    return {};
  }
  if (!recovery.message.empty()) {
    MessageBoxA(m_hWnd, recovery.message, LoadResString(kTextAttention), MB_ICONINFORMATION);
  }
  return std::move(recovery.lock);
}

void LightTrovax::ImportNetworkKeys(KeyHandle* secret, const KeyFolderLook& folder) {
  std::string failures;
  const unsigned keys[] = {kFirstNetworkKey, static_cast<unsigned>(BuiltInKeyId(false, 0, 1)),
                           static_cast<unsigned>(BuiltInKeyId(false, 0, 2))};
  for (unsigned id : keys) {
    std::string error = ImportBuiltInKeyToFile(secret, id, folder.Path("pubkeys.key"));
    if (!error.empty()) failures += (failures.empty() ? "" : "\n") + error;
  }
  if (!failures.empty()) {
    MessageBoxA(m_hWnd, FormatText(LoadResString(kTextImportsFailed).c_str(), failures.c_str()),
                LoadResString(kTextError), MB_ICONEXCLAMATION);
  }
}

void LightTrovax::RecordKeyPath(const std::string& baseFolder, const KeyFolderLook& folder, bool token) {
  // The secret key as it is spelled in the folder.
  const std::string value =
      token ? presets_.keyId : JoinPath(JoinPath(baseFolder, presets_.userId), folder.NameOnDisk("secret.key"));
  CRegKey key;
  RegStatus status = key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys");
  if (status == RegStatus::Success) status = key.SetStringValue("Pellund " + Today(), value);
  if (status != RegStatus::Success) {
    MessageBoxA(m_hWnd, FormatText(LoadResString(kTextKeyPathNotRecorded).c_str(), key.LastError().c_str()),
                LoadResString(kTextError), MB_ICONEXCLAMATION);
  }
}

void LightTrovax::OnOK() {
  SecureString password = EditText(kPassword);

  std::optional<std::string> base = CompactBaseFolder();
  if (!base) {
    MessageBoxA(m_hWnd, LoadResString(kTextNoBaseFolder), LoadResString(kTextInformation), MB_OK);
    return;
  }
  const std::string keyFolder = JoinPath(*base, presets_.userId);
  const FolderLock lock = PrepareKeyFolder(keyFolder);
  if (!lock.Held()) return;
  // One look at the folder before any question or change names the files the roads
  // replace and the path they record.
  const KeyFolderLook look(keyFolder, {"secret.key", "Public.iks", "pubkeys.key"});
  if (!look.Ok()) {
    MessageBoxA(m_hWnd, look.Error(), LoadResString(kTextError), MB_ICONEXCLAMATION);
    return;
  }

  const uint32_t serial = *PresetSerial(presets_.keyId);
  const int bits = Config::Instance()->keySize > 0 ? Config::Instance()->keySize : kDefaultKeyBits;
  const bool token = DestinationIsToken();

  KeyHandle secret{};
  KeyHandle pub{};
  int code = 0;
  std::string error;
  bool done = false;
  if (token) {
    done = GenerateKeysOnToken(SelectedDevice(), &pub, serial, presets_.userId, password, look, bits, &code, &error);
  } else {
    // A secret key already there goes only when the user says so.
    if (look.HoldsFile("secret.key") &&
        MessageBoxA(m_hWnd, FormatText(LoadResString(kQuestionReplaceKeys).c_str(), keyFolder.c_str()),
                    LoadResString(kTextAttention), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return;
    }
    SecureString phrase;
    if (PhraseBytesResult bytes = CodePhraseBytes(password.view(), phrase); !bytes) {
      error = bytes.error;
    } else {
      done = GenerateKeysToFiles(&secret, &pub, serial, presets_.userId, phrase, look,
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

  for (int id : {kGenerate, kPassword, kRepeat, kLinkNo, kLinkYes, kDestination}) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(FALSE);
  }
  SetDlgItemText(kStatus, LoadResString(kTextGenerating));
  m_progress.SetPos(2);

  if (!token) ImportNetworkKeys(&secret, look);
  (void)CloseKey(&secret);
  (void)CloseKey(&pub);
  SetDlgItemText(kStatus, LoadResString(kTextSuccess));
  m_progress.SetPos(4);
  // The keys stand; what their commit left (a staging folder it could not remove) is told.
  if (!error.empty()) MessageBoxA(m_hWnd, error, LoadResString(kTextAttention), MB_ICONEXCLAMATION);

  (void)OpenFolderInShell(keyFolder);
  RecordKeyPath(*base, look, token);
  SetDlgItemText(kExit, LoadResString(kTextExit));
  SetTimer(kCountdownTimer, 1000);
}
