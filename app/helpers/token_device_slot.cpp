/*
 * Confirms that a listed device's token still sits where it was listed by asking its engine for
 * the name at a slot index and comparing it with the device's name; selecting the slot and
 * searching for the token both rest on that one name check.
 */
#include "app/helpers/token_device_slot.h"

#include <string>

#include "app/helpers/run_helpers.h"
#include "signature/frame/library.h"

namespace {

constexpr int kTokenNameBuffer = 256;

bool NameAt(int engine, int index, const std::string& name) {
  char text[kTokenNameBuffer] = {};
  // Asking for one byte less than the buffer keeps the zeroed last byte as the terminator; a
  // non-positive answer counts as no match.
  if (CryptoEngineControl(engine, CmdGetTokenName, index, text, kTokenNameBuffer - 1) <= 0) return false;
  return Utf8ToAnsi(text) == name;
}

}  // namespace

bool TokenAtDeviceIndex(const KeyDevice& device) {
  return device.IsListed() && NameAt(device.engine, device.index, device.name);
}

bool SelectDeviceSlot(const KeyDevice& device) {
  return TokenAtDeviceIndex(device) && CryptoEngineControl(device.engine, CmdSelectSlot, device.index) == 0;
}

int FindTokenIndex(const KeyDevice& device) {
  if (!device.IsListed()) return -1;
  if (NameAt(device.engine, device.index, device.name)) return device.index;
  const int count = CryptoEngineControl(device.engine, CmdGetSlotCount);
  for (int index = 0; index < count; ++index) {
    // The device's own index was already tried above, so it is skipped here.
    if (index != device.index && NameAt(device.engine, index, device.name)) return index;
  }
  return -1;
}
