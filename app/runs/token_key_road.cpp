// The key pair of the key card generated on a PKCS#11 token; the public key also goes
// to "Public.iks" in the key folder. A token is often the user's only copy of a key, so
// its keys are read whole before anything is asked or changed, and older keys of the
// card's owner go only once the user agreed and the new pair and its records are in
// place.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_device_slot.h"
#include "app/helpers/token_key_replacement.h"
#include "app/helpers/token_key_sets.h"
#include "app/runs/key_generation_run.h"
#include "app/sheet/main_sheet.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "platform/ui/message_box.h"
#include "signature/keys/key_operations.h"

namespace {

// The owner name of a key card: up to 20 characters and the terminator.
constexpr int kCardOwnerBuffer = 21;

}  // namespace

KeyGenerationRun::Next KeyGenerationRun::SelectTokenSlot(const KeyDevice** device) {
  *device = sheet_.page1.DeviceAt(location_);
  if (!*device || !SelectDeviceSlot(**device)) return Fail(LoadResString(172));
  return Next::Continue;
}

KeyGenerationRun::Next KeyGenerationRun::FailWithPinText(const KeyDevice& device, int code) {
  return Fail(TokenPinFailureText(device.engine, device), code);
}

KeyGenerationRun::Next KeyGenerationRun::TokenRoad() {
  const KeyDevice* selected = sheet_.page1.DeviceAt(location_);
  if (!selected) return Fail(LoadResString(172));
  tokenKeys_ = TokenKeyReplacement(*selected);
  TokenKeyReplacement& token = tokenKeys_;
  // The engines take the PIN as UTF-8, the program's own text.
  if (!token.Open(phrase_.c_str())) return Fail(LoadResString(172));
  const int engine = token.Device().engine;

  uint32_t serial = 0;
  char owner[kCardOwnerBuffer] = {};
  if (int read = ReadKeyParamsFile(cardPath_.c_str(), &serial, owner); read != 0) {
    return Fail(LoadResString(195), read);
  }
  // The key folder must be able to take "Public.iks" before anything on the token
  // changes: the place for the new file is made now, and the old file, as the run's look
  // found it spelled, is moved aside and back, since only trying tells whether it can
  // go (an immutable file, another account's file in a shared folder). A link there is
  // refused in words of its own.
  KeyFolderStaging staging(keyFolder_);
  if (!staging.Ready()) return Fail(LoadResString(200) + "\n" + staging.Error());
  if (FileResult movable = staging.TryMovingAside({"Public.iks"}, look_); !movable) {
    const bool linked = movable.wholeMessage && movable.errorNumber == ELOOP;
    return Fail(linked ? movable.error : LoadResString(200) + "\n" + movable.error);
  }
  const int read = token.Read(owner, serial);
  if (read == ERR_WRONG_PHRASE) return Fail(token.PinFailure());
  if (read < 0) return Fail(LoadResString(450), read);
  // The new pair's label may also be held by half a pair, or by a key of another owner.
  const bool replacing = !token.OlderPairs().empty() || token.LabelTaken();
  if (replacing && Ask(225, MB_YESNO | MB_ICONQUESTION) != IDYES) return Next::Stop;
  // The folder may have changed while the question was open: the token changes only
  // while "Public.iks" is still the file the trial moved.
  if (FileResult unchanged = look_.StillAsFound({"Public.iks"}); !unchanged) {
    return Fail(LoadResString(200) + "\n" + unchanged.error);
  }
  // Only what holds the new pair's label goes before generation, the older pairs once
  // the new pair is in place.
  std::string failure;
  if (int cleared = replacing ? token.ClearLabel(failure) : 0; cleared < 0) return Fail(failure, cleared);

  // The card is read once more for the generation: a card file that cannot be read now
  // is named as such, not taken for keys on the token that could not be read.
  FileRead card = ReadWholeFile(cardPath_);
  if (!card.ok) return Fail(FormatText(LoadResString(446).c_str(), cardPath_.c_str(), card.error.c_str()));
  const int cardLength = static_cast<int>(std::min(card.bytes.size(), static_cast<size_t>(kKeyCardFileWindow)));
  sheet_.page1.m_wait.ShowWindow(SW_SHOW);
  sheet_.UpdateWindow();
  int result = GenerateKeyPairFromCard(engine, card.bytes.data(), cardLength, &secret_, &public_, keyBits_);
  if (result == ERR_ENGINE_NOT_READY) {
    result = GenerateKeyPairFromCard(engine, card.bytes.data(), cardLength, &secret_, &public_, keyBits_);
  }
  sheet_.page1.m_wait.ShowWindow(SW_HIDE);
  sheet_.UpdateWindow();
  if (result != 0) return Fail(token.GenerationFailure(result, 199), result);
  token.PairMade();

  // "Public.iks" holds the new key alone: it is made aside and replaces the old file
  // only once written.
  const int stored = StorePublicKeyToFile(staging.File("Public.iks").c_str(), &public_, &secret_);
  if (stored <= 0) return Fail(LoadResString(200), stored);
  FileResult moved = staging.Commit({"Public.iks"}, {}, look_);
  if (!moved) return Fail(LoadResString(200) + "\n" + moved.error);
  AddNote(moved.note);
  errorCode_ = 0;
  return Next::Continue;
}

void KeyGenerationRun::RemoveOlderTokenKeys() {
  // The new pair stands; the user is told what is left of the older pairs.
  if (std::string left = tokenKeys_.RemoveOlderPairs(); !left.empty()) {
    MessageBoxA(sheet_.m_hWnd, left, LoadResString(142), MB_ICONEXCLAMATION);
  }
}
