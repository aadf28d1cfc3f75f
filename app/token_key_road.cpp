// The key pair of the key card generated on a PKCS#11 token; the public key also goes
// to "Public.iks" in the key folder. A token is often the user's only copy of a key, so
// older keys of the card's owner go only once the user agreed and the new pair exists.
#include <cstdint>

#include "app/key_folder_staging.h"
#include "app/key_generation_run.h"
#include "app/main_sheet.h"
#include "app/run_helpers.h"
#include "app/token_device_slot.h"
#include "app/token_key_sets.h"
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
  const KeyDevice* device = nullptr;
  if (SelectTokenSlot(&device) == Next::Stop) return Next::Stop;
  const int engine = device->engine;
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
  if (listed == ERR_WRONG_PHRASE) return FailWithPinText(*device);
  if (listed < 0) return Fail(LoadResString(380), listed);
  if (count != 0) {
    if (Ask(225, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
    // The new pair takes the labels of an old pair of the same serial: only that one
    // goes before generation, the others once the new pair exists.
    if (older.count(serial) != 0) {
      KeyIdSet same{serial};
      if (int deleted = DeleteTokenKeys(engine, same); deleted < 0) return Fail(LoadResString(381), deleted);
    }
  }

  sheet_.page1.m_wait.ShowWindow(SW_SHOW);
  sheet_.UpdateWindow();
  int result = GenerateKeyPairFromCardFile(engine, cardPath_.c_str(), &secret_, &public_, keyBits_);
  if (result == ERR_ENGINE_NOT_READY) {
    result = GenerateKeyPairFromCardFile(engine, cardPath_.c_str(), &secret_, &public_, keyBits_);
  }
  sheet_.page1.m_wait.ShowWindow(SW_HIDE);
  sheet_.UpdateWindow();
  if (result == ERR_BAD_LENGTH) return Fail(LoadResString(197), result);
  if (result == ERR_WRONG_PHRASE) return FailWithPinText(*device, result);
  if (result != 0) return Fail(LoadResString(199), result);

  if (count != 0) DeleteOlderTokenKeys(*device, owner, public_.serial);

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

void KeyGenerationRun::DeleteOlderTokenKeys(const KeyDevice& device, const std::string& owner,
                                            unsigned newSerial) {
  KeyIdSet older;
  int count = 0;
  int result = CollectTokenKeysByLabel(device.engine, owner, older, count);
  if (result >= 0) {
    older.erase(newSerial);
    result = DeleteTokenKeys(device.engine, older);
  }
  if (result >= 0) return;
  // The new pair stands; the user is told that the older ones are still there.
  std::string text = FormatText(LoadResString(382).c_str(), newSerial, owner.c_str(), result);
  MessageBoxA(sheet_.m_hWnd, text, LoadResString(142), MB_ICONEXCLAMATION);
}
