// The code phrase's key (MD5 of the phrase's bytes, the 128-bit IDEA key) and the key
// packet reader and writer that apply it.
#pragma once

#include <cstdint>

#include "signature/codec/idea.h"
#include "signature/codec/packet_stream.h"
#include "signature/frame/library.h"

// A phrase key that wipes itself.
struct PhraseKey {
  uint8_t bytes[kIdeaKeySize]{};
  PhraseKey() = default;
  PhraseKey(const PhraseKey&) = delete;
  PhraseKey& operator=(const PhraseKey&) = delete;
  ~PhraseKey();
};

// Derives the key of a phrase. A null or empty phrase means no protection: returns
// false and leaves `key` zero.
[[nodiscard]] bool DerivePhraseKey(const char* phrase, PhraseKey* key);

// Key packet readers and writers of the key rings: without a phrase (null or empty)
// the secret part is in clear; with one it is protected by IDEA in CFB mode under the
// phrase key. The key and the cipher context are wiped however the call ends. They
// throw LibError; run them below an entry function (RunLibEntry).
int ReadKeyPacketWithPhrase(PacketBody& body, KeyMaterial* out, const char* phrase);
int WriteKeyPacketWithPhrase(PacketBody& body, const KeyMaterial& material, const char* phrase,
                             const uint8_t* iv, int ivLength);
