// Engine 1 (OpensslEngine): RSA in software on OpenSSL's RSA objects, with two extra
// commands that write and read keys as PEM text (CmdWritePem, CmdReadPem). The library
// brings it up with the others; no road of the program selects it.
#pragma once

#include "signature/frame/library.h"

// Init seeds OpenSSL's generator, fills the fifteen slots and sets `ready`; Done
// clears them.
void InitOpensslEngine(CryptoEngine* record);
void DoneOpensslEngine(CryptoEngine* record);
