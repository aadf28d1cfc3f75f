#include "signature/codec/phrase_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "signature/codec/idea_cfb.h"
#include "signature/codec/key_packet.h"
#include "signature/frame/lib_error.h"

PhraseKey::~PhraseKey() { OPENSSL_cleanse(bytes, sizeof(bytes)); }

bool DerivePhraseKey(const char* phrase, PhraseKey* key) {
  if (!phrase || !*phrase) return false;
  unsigned int length = 0;
  if (!EVP_Digest(phrase, std::strlen(phrase), key->bytes, &length, EVP_md5(), nullptr) ||
      length != kIdeaKeySize) {
    OPENSSL_cleanse(key->bytes, sizeof(key->bytes));
    ThrowLibError(ERR_NOT_SUPPORTED);
  }
  return true;
}

int ReadKeyPacketWithPhrase(PacketBody& body, KeyMaterial* out, const char* phrase) {
  PhraseKey key;
  if (!DerivePhraseKey(phrase, &key)) return ReadKeyPacket(body, out, nullptr);
  ScopedIdeaCfb cipher(key.bytes);
  return ReadKeyPacket(body, out, cipher.get());
}

int WriteKeyPacketWithPhrase(PacketBody& body, const KeyMaterial& material, const char* phrase,
                             const uint8_t* iv, int ivLength) {
  PhraseKey key;
  if (!DerivePhraseKey(phrase, &key)) return WriteKeyPacket(body, material, nullptr, iv, ivLength);
  ScopedIdeaCfb cipher(key.bytes);
  return WriteKeyPacket(body, material, cipher.get(), iv, ivLength);
}
