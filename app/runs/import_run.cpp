// The public-key import run behind "Import" on the import page.
#include <optional>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/sheet/main_sheet.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"

namespace {

// The store's first document of the foreign kind: this program cannot add to it.
constexpr const char* kForeignStoreText = "error ImportKeyRador";

// An edit's text as a secret: no copy of it stays behind.
SecureString SecretText(const CWnd& edit) {
  std::string text = edit.GetWindowText();
  SecureString secret(text);
  OPENSSL_cleanse(text.data(), text.size());
  return secret;
}

}  // namespace

void CMyPropertySheet::OnImportKey() {
  std::string error;
  const SecureString phrase = SecretText(page2.m_phrase);
  const bool inFiles = page1.GetLocationIndex() == 0;
  if (phrase.empty()) error = LoadResString(inFiles ? 177 : 178);
  const std::string folder = page2.m_folder.GetWindowText();
  if (inFiles && !IsDirectory(folder)) error = LoadResString(179) + folder;
  // The import works in the key folder as a run of its own: alone, and only once what
  // an interrupted run left there is put right; `recovery` holds the folder's lock to
  // the end.
  KeyFolderRecovery recovery;
  std::optional<KeyFolderLook> look;
  if (error.empty() && inFiles) {
    recovery = RecoverKeyFolder(folder);
    if (!recovery.ok) {
      error = recovery.message;
    } else {
      if (!recovery.message.empty()) MessageBoxA(m_hWnd, recovery.message, LoadResString(182), MB_ICONINFORMATION);
      // One look at the folder names the files the import reads and writes.
      look.emplace(folder, std::vector<std::string>{"secret.key", "pubkeys.key"});
      if (!look->Ok()) error = look->Error();
    }
  }
  if (error.empty()) {
    // Only a store in the key folder is ever written; a token has none.
    if (inFiles && IsRadorKeyFile(look->Path("pubkeys.key"))) {
      error = kForeignStoreText;
    } else {
      error = ImportPublicKey(nullptr, 0, phrase, folder, nullptr, look ? &*look : nullptr);
    }
  }
  if (!error.empty()) MessageBoxA(m_hWnd, error, LoadResString(142), MB_ICONWARNING);
}
