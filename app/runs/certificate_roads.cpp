// Certificate mode: a key pair with an X.509 certificate, on a token through
// Keylib::createKeyToken or in PEM and PKCS#12 files through Keylib::createKey, the
// private-key file then bound to this computer when the user chose it.
#include <filesystem>
#include <string>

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

enum : unsigned {
  kTextFolderNotMade = 469,
  kTextTokenFolderNotMade = 470,
  kTextTokenFolderStays = 542,
};

// The name of the new certificate folder in the folder the run works in.
std::string FolderName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

void KeyGenerationRun::ShowCertificateSuccess() {
  MessageBoxA(sheet_.m_hWnd, LoadResString(201) + notes_, LoadResString(203), MB_ICONINFORMATION);
  if (sheet_.page4.IsOpenFolderOptionChecked()) (void)OpenFolderInShell(keyFolder_);
}

KeyGenerationRun::Next KeyGenerationRun::CertificateOnToken() {
  const KeyDevice* device = nullptr;
  if (SelectTokenSlot(&device) == Next::Stop) return Next::Stop;
  // The new folder is made whole beside its place and put there in one step: a run cut
  // short leaves nothing that looks like a certificate set (the next run's recovery
  // removes what it left). Keylib names the files after the folder, so they are made
  // in a folder of the new one's name.
  KeyFolderStaging folder(WorkFolder(), FolderName(keyFolder_));
  if (!folder.Ready()) {
    return Fail(FormatText(LoadResString(kTextFolderNotMade).c_str(), keyFolder_.c_str(), folder.Error().c_str()));
  }
  std::string error;
  const int result = Keylib::createKeyToken(
      folder.FilesFolder().c_str(), error, MakeCert(Config::Instance()->cert), AnsiToUtf8(device->name).c_str(),
      static_cast<Keylib::TokenType>(DeviceTypeCode(device->engine)), phrase_.c_str(), pfxPassword_.c_str(),
      static_cast<Keylib::Bits>(keyBits_), "", "", "", kRsaKeyType);
  if (result == kPinIncorrect) return FailWithPinText(*device);
  if (result != 0) return Fail(error.empty() ? LoadResString(199) : error);
  // The pair is on the token by now: every box says so.
  FileResult placed = folder.PutFolderInPlace(kTextTokenFolderStays);
  if (!placed) {
    if (placed.wholeMessage) return Fail(placed.error);
    return Fail(FormatText(LoadResString(kTextTokenFolderNotMade).c_str(), keyFolder_.c_str(), placed.error.c_str()));
  }
  AddNote(placed.note);
  ShowCertificateSuccess();
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::CertificateOnFiles() {
  auto notMade = [&](const std::string& reason) {
    return Fail(FormatText(LoadResString(kTextFolderNotMade).c_str(), keyFolder_.c_str(), reason.c_str()));
  };
  // Made whole beside its place, as on a token.
  KeyFolderStaging folder(WorkFolder(), FolderName(keyFolder_));
  if (!folder.Ready()) return notMade(folder.Error());
  std::string error;
  if (!Keylib::createKey(folder.FilesFolder().c_str(), error, MakeCert(Config::Instance()->cert), phrase_.c_str(),
                         pfxPassword_.c_str(), static_cast<Keylib::Bits>(keyBits_), kRsaKeyType)) {
    return Fail(error.empty() ? LoadResString(199) : error);
  }
  KeyHardAnchor anchor(link_);
  const std::string privateKey = folder.File(Keylib::getPrivateKeyName(folder.FilesFolder()));
  if (anchor.AnchorFile(privateKey.c_str()) != 0) return Fail(LoadResString(237));
  FileResult placed = folder.PutFolderInPlace();
  if (!placed) return placed.wholeMessage ? Fail(placed.error) : notMade(placed.error);
  AddNote(placed.note);
  ShowCertificateSuccess();
  return Next::Continue;
}
