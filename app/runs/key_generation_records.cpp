// The records after a new key pair: what the payment software, the key server and the
// sibling program need to find and trust the new keys.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/helpers/file_utils.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/key_server/key_server_client.h"
#include "app/runs/client_config.h"
#include "app/runs/key_generation_run.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "app/sheet/options_page.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/shell/folders.h"
#include "platform/ui/message_box.h"
#include "signature/capi_engine/capi_engine.h"
#include "signature/keys/key_operations.h"

namespace {

constexpr int kRandomFileSize = 408;
constexpr int kBuiltInKeySlots = 4;
constexpr int kImportFolder = 1011;
constexpr int kImportPhrase = 1007;
constexpr const char* kKeysRegistryKey = "Software\\ZemkoCom\\Keys";

// The entry's "% s" is the place of the client's reason; printf would read it as a
// conversion with a flag.
std::string ReplacePlaceholder(std::string text, std::string_view placeholder, std::string_view value) {
  size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

std::string WithoutTrailingSeparator(std::string folder) {
  // "/" stays "/": the root is still a folder.
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

FileResult CMyPropertySheet::WriteKeyCardInfo(const KeyFolderLook& folder) {
  Config* config = Config::Instance();
  std::string text = "SD=" + config->keyCardSD + "\nAP=" + config->keyCardAP + "\nOP=" + config->keyCardOP + "\n";
  return WriteFileAsFound(folder, config->keyCardAP + "_keycard.info", text);
}

FileResult CMyPropertySheet::WriteClientConfig(const std::string& configFile, const std::string& keyFolder,
                                               const KeyFolderLook& look, unsigned networkSerial) {
  Config* config = Config::Instance();
  ClientConfigValues values{config->keyCardSD,
                            config->keyCardAP,
                            config->keyCardOP,
                            JoinPath(keyFolder, look.NameOnDisk("pubkeys.key")),
                            JoinPath(keyFolder, look.NameOnDisk("secret.key")),
                            networkSerial};
  return UpdateClientConfig(configFile, values);
}

void KeyGenerationRun::WriteRecords() {
  networkSerial_ = 0;
  bool registered = false;
  if (ImportBuiltInKeys() == Next::Stop || UploadPublicKey(&registered) == Next::Stop ||
      WriteRandomFile() == Next::Stop || WriteRegistryValue() == Next::Stop || WriteSiblingConfig() == Next::Stop) {
    return;
  }
  RemoveOlderTokenKeys();
  ShowSuccess(registered);
  if (sheet_.page4.IsOpenFolderOptionChecked()) (void)OpenFolderInShell(keyFolder_);
  if (sheet_.page4.IsCopyToImportOptionChecked()) {
    sheet_.page2.SetDlgItemText(kImportFolder, keyFolder_);
    sheet_.page2.SetDlgItemText(kImportPhrase, phrase_.view());
  }
  sheet_.page1.ResetLoginFields();
}

KeyGenerationRun::Next KeyGenerationRun::ImportBuiltInKeys() {
  if (!sheet_.page4.IsImportKeysOptionChecked()) return Next::Continue;
  int country = sheet_.page1.m_country.GetCurSel();
  for (int slot = 0; slot < kBuiltInKeySlots; ++slot) {
    int id = BuiltInKeyId(rador_, country, slot);
    if (id == 0 || (rador_ && slot < 2)) continue;
    // Without a new secret key there is nothing to certify the network's keys with.
    if (secret_.kind == 0) return Fail(LoadResString(371));
    std::string text = sheet_.ImportPublicKey(&secret_, id, phrase_, keyFolder_, &networkSerial_, &look_);
    if (!text.empty()) return FailAfterKeys(text);
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::UploadPublicKey(bool* registered) {
  Config* config = Config::Instance();
  if (config->keyCardSource != 0) return Next::Continue;
  // The file just put in place, as it is spelled there.
  std::string publicFile = rador_ ? userId_ + "S.iks" : "Public.iks";
  CGetKeyCardDlg server(config->cardLogin, config->cardPassword.view());
  // A file that cannot be read is not registered, and the box says why, as it does for
  // a refused upload.
  FileRead publicKey = ReadWholeFile(InFolder(publicFile));
  std::string networkKey;
  if (!publicKey.ok || server.PutPublicKey("empty", publicKey.bytes.c_str(), networkKey) != 0) {
    const std::string& reason = publicKey.ok ? server.m_errorText : publicKey.error;
    std::string text = ReplacePlaceholder(LoadResString(210), "% s", reason);
    MessageBoxA(sheet_.m_hWnd, text, LoadResString(142), MB_ICONERROR);
    return Next::Continue;
  }
  *registered = true;
  if (WrittenAfterKeys(sheet_.WriteKeyCardInfo(look_), 365) == Next::Stop) return Next::Stop;
  if (networkKey.empty()) return Next::Continue;
  // Only a public-key document becomes "bank_.iks".
  KeyHandle network{};
  if (OpenPublicKey(0, networkKey.data(), static_cast<int>(networkKey.size()), 0, &network, nullptr) != 0) {
    // The new key is registered by now: the user hears why there is no "bank_.iks", and
    // the records the payment software needs still follow.
    MessageBoxA(sheet_.m_hWnd, LoadResString(367), LoadResString(142), MB_ICONEXCLAMATION);
    return Next::Continue;
  }
  uint32_t serial = network.serial;
  (void)CloseKey(&network);
  bool written = false;
  if (WrittenAfterKeys(WriteFileAsFound(look_, "bank_.iks", networkKey), 366, &written) == Next::Stop) {
    return Next::Stop;
  }
  if (written) networkSerial_ = serial;
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::WriteRandomFile() {
  SecureBytes random(kRandomFileSize + 1);
  int delivered = CapiRandomBytes(random.data(), kRandomFileSize);
  if (delivered <= 0) return Next::Continue;
  std::string_view bytes(reinterpret_cast<const char*>(random.data()), static_cast<size_t>(delivered));
  return WrittenAfterKeys(WriteFileAsFound(look_, "random.bin", bytes), 368);
}

KeyGenerationRun::Next KeyGenerationRun::WrittenAfterKeys(const FileResult& written, unsigned textId, bool* done) {
  if (done) *done = bool(written);
  if (written) {
    AddNote(written.note);
    return Next::Continue;
  }
  std::string text = FormatText(LoadResString(textId).c_str(), written.error.c_str());
  // What appeared or was changed since the look stays, and the run goes on: the final
  // box says so.
  if (written.wholeMessage && written.errorNumber == ESTALE) {
    AddNote(text);
    return Next::Continue;
  }
  return FailAfterKeys(std::move(text));
}

KeyGenerationRun::Next KeyGenerationRun::WriteRegistryValue() {
  Config* config = Config::Instance();
  if (!sheet_.NeedsKeyRegistryEntry(userId_)) return Next::Continue;
  std::string name = config->useKeyName && !config->keyName.empty() ? config->keyName : "Key: " + userId_;
  keyFolder_ = WithoutTrailingSeparator(keyFolder_);
  std::string value = JoinPath(keyFolder_, look_.NameOnDisk("secret.key"));
  if (location_ != 0) value = std::to_string(static_cast<int32_t>(secret_.serial));
  CRegKey key;
  RegStatus status = key.Create(HKEY_CURRENT_USER, kKeysRegistryKey);
  if (status == RegStatus::Success) status = key.SetStringValue(name, value);
  if (status != RegStatus::Success) {
    return FailAfterKeys(FormatText(LoadResString(369).c_str(), key.LastError().c_str()));
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::WriteSiblingConfig() {
  // Not there when the run looked: the sibling program is not set up here.
  if (!Config::Instance()->startedByQuentrix || !siblingConfig_) return Next::Continue;
  if (FileResult written = sheet_.WriteClientConfig(*siblingConfig_, keyFolder_, look_, networkSerial_); !written) {
    return FailAfterKeys(written.error);
  }
  return Next::Continue;
}

void KeyGenerationRun::AddNote(const std::string& note) {
  if (!note.empty()) notes_ += "\n\n" + note;
}

void KeyGenerationRun::ShowSuccess(bool registered) {
  std::string text;
  if (registered) {
    text = LoadResString(214);
  } else {
    // The key folder (with its subfolder) in full: a bare "/QX7731/Public.iks" reads as
    // a path from the root; the file as it is spelled there.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(keyFolder_), ec);
    std::string publicFile = JoinPath(ec ? keyFolder_ : folder.lexically_normal().string(),
                                      look_.NameOnDisk(rador_ ? userId_ + "S.iks" : "Public.iks"));
    text = LoadResString(201) + publicFile + LoadResString(202);
  }
  MessageBoxA(sheet_.m_hWnd, text + notes_, LoadResString(203), MB_ICONINFORMATION);
}
