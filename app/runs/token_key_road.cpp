// The key pair of the key card generated on a PKCS#11 token; the public key also goes
// to "Public.iks" in the key folder. A token is often the user's only copy of a key, so
// its keys are read whole before anything is asked or changed, and older keys of the
// card's owner go only once the user agreed and the new pair and its records are in
// place.
#include <cstdint>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_device_slot.h"
#include "app/helpers/token_key_sets.h"
#include "app/runs/key_generation_run.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"
#include "signature/keys/key_operations.h"

namespace {

// The owner name of a key card: up to 20 characters and the terminator.
constexpr int kCardOwnerBuffer = 21;

}  // namespace

KeyGenerationRun::Next KeyGenerationRun::SelectTokenSlot(const KeyDevice** device) {
  *device = sheet_.page1.DeviceAt(location_);
  if (!*device || !TokenAtDeviceIndex(**device) ||
      CryptoEngineControl((*device)->engine, CmdSelectSlot, (*device)->index) != 0) {
    return Fail(LoadResString(172));
  }
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::FailWithPinText(const KeyDevice& device, int code) {
  std::string text;
  if (!TokenPinErrorText(device.engine, device, text)) text = LoadResString(198);
  return Fail(std::move(text), code);
}

KeyGenerationRun::Next KeyGenerationRun::TokenRoad() {
  const KeyDevice* selected = nullptr;
  if (SelectTokenSlot(&selected) == Next::Stop) return Next::Stop;
  // A copy: the page's device list is rebuilt when a token comes or goes, also while a
  // question is open.
  tokenDevice_ = *selected;
  const KeyDevice& device = tokenDevice_;
  const int engine = device.engine;
  // The engines take the PIN as UTF-8, the program's own text.
  (void)CryptoEngineControl(engine, CmdSetPin, phrase_.c_str());

  uint32_t serial = 0;
  char owner[kCardOwnerBuffer] = {};
  if (int read = ReadKeyParamsFile(cardPath_.c_str(), &serial, owner); read != 0) {
    return Fail(LoadResString(195), read);
  }
  KeyIdSet older;
  int count = 0;
  const int listed = CollectTokenKeysByLabel(engine, owner, older, count);
  if (listed == ERR_WRONG_PHRASE) return FailWithPinText(device);
  if (listed < 0) return Fail(LoadResString(450), listed);
  // The new pair's label may also be held by half a pair, or by a key of another owner.
  std::map<unsigned, TokenKeyHalves>& pairs = tokenPairs_;
  if (int read = ReadTokenKeyPairs(engine, pairs); read < 0) return Fail(LoadResString(450), read);
  const bool labelTaken = pairs.count(serial) != 0;
  if (count != 0 || labelTaken) {
    if (Ask(225, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
    // The new pair takes the labels of an old pair of the same serial: only that one
    // goes before generation, the others once the new pair is in place.
    if (labelTaken) {
      KeyIdSet same{serial};
      if (TokenKeyRemoval removal = RemoveTokenKeyPairs(engine, same, &pairs); removal.result < 0) {
        return Fail(LoadResString(381) + "\n" + removal.left, removal.result);
      }
    }
  }
  older.erase(serial);

  sheet_.page1.m_wait.ShowWindow(SW_SHOW);
  sheet_.UpdateWindow();
  int result = GenerateKeyPairFromCardFile(engine, cardPath_.c_str(), &secret_, &public_, keyBits_);
  if (result == ERR_ENGINE_NOT_READY) {
    result = GenerateKeyPairFromCardFile(engine, cardPath_.c_str(), &secret_, &public_, keyBits_);
  }
  sheet_.page1.m_wait.ShowWindow(SW_HIDE);
  sheet_.UpdateWindow();
  if (result == ERR_BAD_LENGTH) return Fail(LoadResString(197), result);
  if (result == ERR_WRONG_PHRASE) return FailWithPinText(device, result);
  // The engine makes no pair under a label it could not clear.
  if (result == ERR_FILE_READ || result == ERR_FILE_WRITE) return Fail(LoadResString(458), result);
  if (result != 0) return Fail(LoadResString(199), result);
  olderTokenKeys_ = std::move(older);
  tokenOwner_ = owner;

  // "Public.iks" holds the new key alone: it is made aside and replaces the old file
  // only once written.
  KeyFolderStaging staging(keyFolder_);
  const int stored =
      staging.Ready() ? StorePublicKeyToFile(staging.File("Public.iks").c_str(), &public_, &secret_) : 0;
  if (stored <= 0) return Fail(LoadResString(200), stored);
  if (FileResult moved = staging.Commit({"Public.iks"}, {}); !moved) return Fail(moved.error);
  errorCode_ = 0;
  return Next::Continue;
}

void KeyGenerationRun::RemoveOlderTokenKeys() {
  if (olderTokenKeys_.empty()) return;
  // Only from the token that took the new pair, still in its slot.
  TokenKeyRemoval removal{ERR_ENGINE_NOT_READY, LoadResString(459)};
  if (TokenAtDeviceIndex(tokenDevice_)) removal = RemoveTokenKeyPairs(tokenDevice_.engine, olderTokenKeys_, &tokenPairs_);
  olderTokenKeys_.clear();
  if (removal.result >= 0) return;
  // The new pair stands; the user is told what is left of the older ones.
  std::string text = FormatText(LoadResString(452).c_str(), public_.serial, tokenOwner_.c_str(), removal.result,
                                removal.left.c_str());
  MessageBoxA(sheet_.m_hWnd, text, LoadResString(142), MB_ICONEXCLAMATION);
}
