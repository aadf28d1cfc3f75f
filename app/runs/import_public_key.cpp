#include "app/runs/import_public_key.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "app/helpers/code_phrase.h"
#include "app/helpers/file_utils.h"
#include "app/helpers/folder_lock.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_key_sets.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "binding/key_hard_anchor.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"
#include "signature/keys/key_operations.h"

namespace {

// The string-table entries of the import's messages.
enum : unsigned {
  kFileMissing = 166,
  kFileUnreadable = 167,
  kBuiltInMissing = 168,
  kBuiltInUnreadable = 169,
  kSecretKeyUnopened = 170,
  kStoreUnwritten = 171,
  kInsertToken = 172,
  kWrongPin = 173,
  kTokenFailed = 174,
  kImported = 175,
  kSecretKeyInTheWay = 340,
};

// What the load buffer of a built-in key holds, its terminator included.
constexpr int kBuiltInKeyBuffer = 2048;

// Closes the key on every path out.
struct OpenKey {
  KeyHandle handle{};
  ~OpenKey() { (void)CloseKey(&handle); }
};

// Hides the wait labels on every path out once they are shown.
class WaitLabels {
 public:
  explicit WaitLabels(KeyImportScreen& screen) : screen_(screen) { screen_.ShowWaitLabels(true); }
  ~WaitLabels() { screen_.ShowWaitLabels(false); }
  WaitLabels(const WaitLabels&) = delete;
  WaitLabels& operator=(const WaitLabels&) = delete;

 private:
  KeyImportScreen& screen_;
};

// A string-table entry used as a printf format, filled with the values.
template <typename... Values>
std::string FormatEntry(unsigned id, Values... values) {
  const std::string format = LoadResString(id);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  const int length = std::snprintf(nullptr, 0, format.c_str(), values...);
  if (length <= 0) return {};
  std::vector<char> out(static_cast<size_t>(length) + 1);
  std::snprintf(out.data(), out.size(), format.c_str(), values...);
#pragma GCC diagnostic pop
  return out.data();
}

std::string TokenResultText(int result) {
  if (result == ERR_ENGINE_NOT_READY) return LoadResString(kInsertToken);
  if (result == ERR_WRONG_PHRASE) return LoadResString(kWrongPin);
  return LoadResString(kTokenFailed);
}

// Whether the token at the device's index is still the one the location list named.
bool DeviceStillPresent(const KeyDevice& device) {
  char name[256] = {};
  if (CryptoEngineControl(device.engine, CmdGetTokenName, device.index, name, 255) <= 0) {
    return false;
  }
  return Utf8ToAnsi(name) == device.name;
}

std::string ImportIntoStore(const KeyImportRequest& request, KeyHandle& key) {
  std::optional<KeyFolderLook> own;
  if (!request.look) {
    own.emplace(request.folder, std::vector<std::string>{"secret.key", "pubkeys.key"});
    if (!own->Ok()) return own->Error();
  }
  const KeyFolderLook& look = request.look ? *request.look : *own;
  OpenKey secret;
  KeyHandle* signer = request.signer;
  if (!signer) {
    SecureString phrase;
    PhraseBytesResult bytes =
        CodePhraseBytes(request.phrase ? request.phrase->view() : std::string_view(), phrase);
    if (!bytes) return bytes.error;
    KeyHardAnchor anchor(request.binding);
    const std::string path = look.Path("secret.key");
    if (anchor.OpenSecretKeyFile(RsarefEngine, path.c_str(), phrase.c_str(), &secret.handle) != 0) {
      return LoadResString(kSecretKeyUnopened);
    }
    signer = &secret.handle;
  }
  const std::string store = look.Path("pubkeys.key");
  // Under the lock of the folder the store lies in: the key folder's, which the run
  // holds, unless the store is a link.
  const FolderLock lock = LockForWrite(store);
  if (!lock.Held()) return lock.Error();
  if (StorePublicKeyToFile(store.c_str(), &key, signer) <= 0) return LoadResString(kStoreUnwritten);
  return {};
}

// Whether the token holds a secret key of that serial: the engine's negative code, 1 or 0.
int TokenHoldsSecretKey(int engine, uint32_t serial) {
  std::vector<KeyHandle> entries;
  if (int n = ListTokenKeys(engine, CmdListSecretKeys, entries); n < 0) return n;
  for (const KeyHandle& entry : entries) {
    if (entry.serial == serial) return 1;
  }
  return 0;
}

std::string ImportOntoToken(const KeyImportRequest& request, const KeyHandle& key,
                            const std::string& builtInText, KeyImportScreen& screen) {
  // Nothing on a token is touched unless the location still names the token there.
  if (!request.device || !request.device->IsListed() || !DeviceStillPresent(*request.device)) {
    return LoadResString(kInsertToken);
  }
  const int engine = request.device->engine;
  (void)CryptoEngineControl(engine, CmdSelectSlot, request.device->index);
  std::string converted = AnsiToUtf8(request.phrase ? request.phrase->view() : std::string_view());
  const SecureString pin(converted);
  OPENSSL_cleanse(converted.data(), converted.size());
  (void)CryptoEngineControl(engine, CmdSetPin, pin.c_str());

  WaitLabels wait(screen);
  // Storing a public key replaces every object of its serial: a secret key of that serial
  // would be gone for good.
  int result = TokenHoldsSecretKey(engine, key.serial);
  if (result == 1) return FormatEntry(kSecretKeyInTheWay, unsigned(key.serial));
  if (result < 0) return TokenResultText(result);
  if (request.resourceId == 0) {
    result = StorePublicKeyFileOnEngine(engine, request.keyFile.c_str(), key.serial, nullptr);
  } else {
    // The network's key replaces what the token holds under its serial, so it can be
    // imported again.
    KeyIdSet keys;
    int count = 0;
    result = CollectTokenKeysById(engine, key.serial, keys, count);
    if (result >= 0) result = DeleteTokenKeys(engine, keys);
    if (result >= 0) {
      result = StorePublicKeyOnEngine(engine, builtInText.c_str(), -1, key.serial, nullptr);
    }
  }
  return result == 0 ? std::string() : TokenResultText(result);
}

}  // namespace

std::string FileImportConfirmation(const std::string& path, const KeyHandle& key) {
  return FormatEntry(kImported, path.c_str(), key.userId, static_cast<int>(key.serial));
}

std::string ImportPublicKeyWith(const KeyImportRequest& request, KeyImportScreen& screen) {
  OpenKey key;
  std::string builtInText;
  if (request.resourceId == 0) {
    if (!FileExists(request.keyFile)) return LoadResString(kFileMissing);
    if (OpenPublicKeyFromFile(RsarefEngine, request.keyFile.c_str(), 0, &key.handle, nullptr) != 0) {
      return LoadResString(kFileUnreadable);
    }
  } else {
    std::vector<char> buffer(kBuiltInKeyBuffer);
    if (LoadStringA(request.resourceId, buffer.data(), kBuiltInKeyBuffer) <= 0) {
      return LoadResString(kBuiltInMissing);
    }
    builtInText = buffer.data();
    if (OpenPublicKey(RsarefEngine, builtInText.c_str(), -1, 0, &key.handle, nullptr) != 0) {
      return LoadResString(kBuiltInUnreadable);
    }
  }
  if (request.importedSerial) *request.importedSerial = key.handle.serial;

  std::string error = request.locationIndex == 0
                          ? ImportIntoStore(request, key.handle)
                          : ImportOntoToken(request, key.handle, builtInText, screen);
  if (error.empty() && request.resourceId == 0) screen.ConfirmFileImport(request.keyFile, key.handle);
  return error;
}

namespace {

// The sheet's side of an import: the wait labels of pages 1 and 2, and its boxes.
class SheetImportScreen : public KeyImportScreen {
 public:
  explicit SheetImportScreen(CMyPropertySheet& sheet) : sheet_(sheet) {}
  void ShowWaitLabels(bool show) override {
    for (CStatic* label : {&sheet_.page1.m_wait, &sheet_.page2.m_wait}) {
      if (label->m_hWnd) label->ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    sheet_.UpdateWindow();
  }
  void ConfirmFileImport(const std::string& path, const KeyHandle& key) override {
    MessageBoxA(sheet_.m_hWnd, FileImportConfirmation(path, key), LoadResString(176),
                MB_ICONINFORMATION);
  }

 private:
  CMyPropertySheet& sheet_;
};

}  // namespace

std::string CMyPropertySheet::ImportPublicKey(KeyHandle* signer, unsigned resourceId,
                                              const SecureString& phrase, const std::string& folder,
                                              unsigned* importedSerial, const KeyFolderLook* look) {
  KeyImportRequest request;
  request.signer = signer;
  request.resourceId = resourceId;
  if (resourceId == 0) request.keyFile = page2.m_file.GetWindowText();
  request.phrase = &phrase;
  request.folder = folder;
  request.look = look;
  request.locationIndex = page1.GetLocationIndex();
  request.device = page1.SelectedDevice();
  request.binding = Config::Instance()->HardArchor != 0;
  request.importedSerial = importedSerial;
  SheetImportScreen screen(*this);
  return ImportPublicKeyWith(request, screen);
}
