// What every message function does first: the engine checks on its key handle and the
// length of a text given as NUL-terminated.
#pragma once

#include <cstring>

#include "signature/frame/library.h"

// The entry checks on the handle's engine (index, readiness); ERR_BAD_ARGUMENT for a
// null handle.
[[nodiscard]] inline int ResolveKeyEngine(const KeyHandle* key, CryptoEngine** record) {
  if (!key) return ERR_BAD_ARGUMENT;
  return ResolveEngine(key->engine, record);
}

// The same and then the slot the operation needs (ERR_NOT_SUPPORTED when empty).
template <typename Slot>
[[nodiscard]] int ResolveKeySlot(const KeyHandle* key, Slot CryptoEngine::*slot,
                                 CryptoEngine** record) {
  if (!key) return ERR_BAD_ARGUMENT;
  return ResolveEngineSlot(key->engine, slot, record);
}

// A negative length takes the text as NUL-terminated; a null text has length 0 only
// when its length says so. Returns the length, or ERR_BAD_ARGUMENT for a null text of
// any other length.
[[nodiscard]] inline int TextLength(const void* text, int length) {
  if (!text) return length == 0 ? 0 : ERR_BAD_ARGUMENT;
  if (length >= 0) return length;
  const size_t counted = std::strlen(static_cast<const char*>(text));
  return counted > static_cast<size_t>(INT32_MAX - 1) ? ERR_BAD_ARGUMENT : static_cast<int>(counted);
}

// The hash type that SignText and MakeSignedMessage use (SetSignatureHash).
[[nodiscard]] int CurrentSignatureHash();
