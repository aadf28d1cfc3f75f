// Engine 5's two commands through the vendor list of its modules.
#pragma once

#include "signature/token/pkcs11_engine.h"

// The vendor list of the loaded module: 0, or the load status 2 (no entry) or 3 (the
// entry failed). The list stays null unless the result is 0.
[[nodiscard]] int FetchRtExtendedList(Pkcs11Engine& context);

// The user PIN's tries left on the selected slot, the most tries into *maxTries.
// -1 no such slot; 0 (and *maxTries untouched) when the token information fails.
[[nodiscard]] int GetPinRetriesExtended(Pkcs11Engine& context, int* maxTries);

// Re-initialises the token at slotIndex with the stored PIN as both new PINs and the
// label "zemko": 0; -1 slot, information or session failure; -2 refused.
[[nodiscard]] int ReinitTokenExtended(Pkcs11Engine& context, int slotIndex);
