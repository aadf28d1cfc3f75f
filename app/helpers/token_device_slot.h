// Finding a listed token device on its engine again before anything is done on it: the
// token at a slot index can change between listing and use.
#pragma once

#include "app/helpers/key_devices.h"

// Whether the token at the device's index on its engine bears the device's name.
[[nodiscard]] bool TokenAtDeviceIndex(const KeyDevice& device);

// Selects the device's slot on its engine when the token there still bears the device's
// name; false, nothing selected, otherwise.
[[nodiscard]] bool SelectDeviceSlot(const KeyDevice& device);

// The index on the device's engine of the token bearing the device's name: the device's
// own index when it still does, else the first index that does; -1 for none (also for a
// device that was never listed).
[[nodiscard]] int FindTokenIndex(const KeyDevice& device);
