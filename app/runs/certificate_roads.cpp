// Certificate mode: a key pair with an X.509 certificate, on a token through
// Keylib::createKeyToken or in PEM and PKCS#12 files through Keylib::createKey, the
// private-key file then bound to this computer when the user chose it.
#include <algorithm>
#include <string>
#include <vector>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/runs/key_generation_run.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "app/sheet/options_page.h"
#include "binding/key_hard_anchor.h"
#include "certificates/keylib.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "platform/shell/folders.h"
#include "platform/ui/message_box.h"

namespace {

// The token's answer to a refused PIN (CKR_PIN_INCORRECT).
constexpr int kPinIncorrect = 0xA0;
// The OpenSSL key type of RSA.
constexpr int kRsaKeyType = 6;

// The names of the certificate, the private key and the PKCS#12 file that Keylib gives
// the files it writes into `folder`.
std::vector<std::string> CertificateFileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string name : {Keylib::getPublicKeyName(folder), Keylib::getPrivateKeyName(folder),
                           Keylib::getCertificatePfxName(folder)}) {
    names.push_back(name.substr(name.find_first_not_of('/')));
  }
  return names;
}

}  // namespace

void KeyGenerationRun::ShowCertificateSuccess() {
  MessageBoxA(sheet_.m_hWnd, LoadResString(201), LoadResString(203), MB_ICONINFORMATION);
  if (sheet_.page4.IsOpenFolderOptionChecked()) (void)OpenFolderInShell(keyFolder_);
}

KeyGenerationRun::Next KeyGenerationRun::CertificateOnToken() {
  const KeyDevice* device = nullptr;
  if (SelectTokenSlot(&device) == Next::Stop) return Next::Stop;
  std::string error;
  const int result = Keylib::createKeyToken(
      keyFolder_.c_str(), error, MakeCert(Config::Instance()->cert), AnsiToUtf8(device->name).c_str(),
      static_cast<Keylib::TokenType>(DeviceTypeCode(device->engine)), phrase_.c_str(), pfxPassword_.c_str(),
      static_cast<Keylib::Bits>(keyBits_), "", "", "", kRsaKeyType);
  if (result == kPinIncorrect) return FailWithPinText(*device);
  if (result != 0) return Fail(error.empty() ? LoadResString(199) : error);
  ShowCertificateSuccess();
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::CertificateOnFiles() {
  const std::vector<std::string> names = CertificateFileNames(keyFolder_);
  // The folder is new as a rule; files that reached it since are replaced only on Yes.
  if (std::any_of(names.begin(), names.end(), [&](const std::string& name) { return PathExists(InFolder(name)); })) {
    std::string question = FormatText(LoadResString(383).c_str(), keyFolder_.c_str());
    if (AskText(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
  }
  // The three files replace earlier ones as one set. Keylib names them after their
  // folder, so they are made in a folder of the key folder's name inside the staging one.
  const std::string folderName = keyFolder_.substr(keyFolder_.find_last_of("/\\") + 1);
  KeyFolderStaging staging(keyFolder_, folderName);
  const std::string stagedFolder = folderName.empty() ? staging.FilesFolder() + "/" : staging.FilesFolder();
  if (!staging.Ready() || CertificateFileNames(stagedFolder) != names) return Fail(LoadResString(185) + keyFolder_);
  std::string error;
  if (!Keylib::createKey(stagedFolder.c_str(), error, MakeCert(Config::Instance()->cert), phrase_.c_str(),
                         pfxPassword_.c_str(), static_cast<Keylib::Bits>(keyBits_), kRsaKeyType)) {
    return Fail(error.empty() ? LoadResString(199) : error);
  }
  KeyHardAnchor anchor(link_);
  if (anchor.AnchorFile(staging.File(names[1]).c_str()) != 0) return Fail(LoadResString(237));
  if (FileResult moved = staging.Commit(names, {}); !moved) return Fail(moved.error);
  ShowCertificateSuccess();
  return Next::Continue;
}
