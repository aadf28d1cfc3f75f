// Emptying a handle whose open or generation failed.
#pragma once

#include "signature/frame/library.h"

// Releases whatever the engine built behind the handle through its free slot for the
// handle's kind, then zeroes the handle. Null handles are ignored.
void ReleaseFailedHandle(CryptoEngine* engine, KeyHandle* key);

// Zeroes the handle when there is one.
void ZeroHandle(KeyHandle* key);
