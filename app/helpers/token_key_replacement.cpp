/*
 * Carries one token key replacement through its steps, keeping the device copy, the owner, the
 * serial and what Read found, so later steps need no second listing. Open selects the slot and
 * sets the PIN. Read collects the owner's other serials and the halves of every key. ClearLabel
 * removes whatever holds the new serial, RemoveOlderPairs removes the rest, and StoppedNote
 * reports from the flags set along the way. The pairs_ reading from Read is the fallback
 * description handed to both removals.
 */
#include "app/helpers/token_key_replacement.h"

#include "app/helpers/run_helpers.h"
#include "app/helpers/token_device_slot.h"
#include "platform/resources/string_table.h"
#include "signature/frame/library.h"

namespace {

enum : unsigned {
  kTextLengthNotSupported = 197,
  kTextLabelNotCleared = 381,
  kTextOlderLeft = 452,
  kTextOlderKept = 457,
  kTextLabelNotProvenFree = 458,
  kTextTokenTakenOut = 459,
  kTextPairWithoutRecords = 475,
  kTextLabelClearedFirst = 476,
};

}  // namespace

bool TokenKeyReplacement::Open(const char* pin) {
  if (!SelectDeviceSlot(device_)) return false;
  (void)CryptoEngineControl(device_.engine, CmdSetPin, pin);
  return true;
}

int TokenKeyReplacement::Read(std::string_view owner, unsigned serial) {
  owner_ = owner;
  serial_ = serial;
  int count = 0;
  int result = CollectTokenKeysByLabel(device_.engine, owner, older_, count);
  if (result >= 0) result = ReadTokenKeyPairs(device_.engine, pairs_);
  if (result < 0) {
    older_.clear();
    pairs_.clear();
    return result;
  }
  // The new pair's own serial is not an older pair: it goes through ClearLabel, not
  // RemoveOlderPairs.
  older_.erase(serial);
  return 0;
}

int TokenKeyReplacement::ClearLabel(std::string& failure) {
  if (!LabelTaken()) return 0;
  // Only the one serial is removed, with pairs_ describing what is left if the token cannot be
  // read again.
  KeyIdSet label{serial_};
  const TokenKeyRemoval removal = RemoveTokenKeyPairs(device_.engine, label, &pairs_);
  if (removal.result < 0) {
    failure = LoadResString(kTextLabelNotCleared) + "\n" + removal.left;
    return removal.result;
  }
  labelCleared_ = true;
  return 0;
}

std::string TokenKeyReplacement::GenerationFailure(int result, unsigned otherTextId) const {
  switch (result) {
    case ERR_BAD_LENGTH:
      return LoadResString(kTextLengthNotSupported);
    case ERR_WRONG_PHRASE:
      return PinFailure();
    // The engine makes no pair under a label it could not clear.
    case ERR_FILE_READ:
    case ERR_FILE_WRITE:
      return LoadResString(kTextLabelNotProvenFree);
    default:
      return LoadResString(otherTextId);
  }
}

std::string TokenKeyReplacement::PinFailure() const { return TokenPinFailureText(device_.engine, device_); }

std::string TokenKeyReplacement::RemoveOlderPairs() {
  if (older_.empty()) return {};
  // Starts as a failure naming the token as taken out; it becomes a real removal only when the
  // token is still at the device's index.
  TokenKeyRemoval removal{ERR_ENGINE_NOT_READY, LoadResString(kTextTokenTakenOut)};
  if (TokenAtDeviceIndex(device_)) removal = RemoveTokenKeyPairs(device_.engine, older_, &pairs_);
  // Cleared on failure too, so StoppedNote no longer reports the older pairs as kept.
  older_.clear();
  if (removal.result >= 0) return {};
  return FormatText(LoadResString(kTextOlderLeft).c_str(), serial_, owner_.c_str(), removal.result,
                    removal.left.c_str());
}

std::string TokenKeyReplacement::StoppedNote() const {
  if (!pairMade_) return {};
  std::string note = FormatText(LoadResString(kTextPairWithoutRecords).c_str(), serial_);
  if (labelCleared_) note += "\n" + FormatText(LoadResString(kTextLabelClearedFirst).c_str(), serial_);
  if (!older_.empty()) note += "\n" + FormatText(LoadResString(kTextOlderKept).c_str(), owner_.c_str());
  return note;
}
