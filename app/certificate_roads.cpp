// Certificate mode: a key pair with an X.509 certificate, on a token through
// Keylib::createKeyToken or in PEM and PKCS#12 files through Keylib::createKey, the
// private-key file then bound to this computer when the user chose it.
#include <algorithm>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/key_generation_run.h"
#include "app/main_sheet.h"
#include "app/options_page.h"
#include "app/run_helpers.h"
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
  const std::string privateKey = JoinPath(keyFolder_, Keylib::getPrivateKeyName(keyFolder_));
  const std::vector<std::string> files = {JoinPath(keyFolder_, Keylib::getPublicKeyName(keyFolder_)), privateKey,
                                          JoinPath(keyFolder_, Keylib::getCertificatePfxName(keyFolder_))};
  // The folder is new as a rule; files that reached it since are replaced only on Yes.
  if (std::any_of(files.begin(), files.end(), [](const std::string& file) { return PathExists(file); })) {
    std::string question = FormatText(LoadResString(383).c_str(), keyFolder_.c_str());
    if (AskText(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
  }
  std::string error;
  if (!Keylib::createKey(keyFolder_.c_str(), error, MakeCert(Config::Instance()->cert), phrase_.c_str(),
                         pfxPassword_.c_str(), static_cast<Keylib::Bits>(keyBits_), kRsaKeyType)) {
    return Fail(error.empty() ? LoadResString(199) : error);
  }
  KeyHardAnchor anchor(link_);
  if (anchor.AnchorFile(privateKey.c_str()) != 0) return Fail(LoadResString(237));
  ShowCertificateSuccess();
  return Next::Continue;
}
