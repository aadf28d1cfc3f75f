#include "signature/codec/key_ring.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/signatures.h"
#include "signature/messages/inline_text.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

namespace {

// Normalises the text and reads its signature block into the record.
int ReadInlineSignature(const char* text, int length, InlineSignedText& parsed,
                        SignatureRecord& record) {
  int rc = parsed.Parse(text, length);
  if (rc < 0) return rc;
  OwnedBuffer packets;
  const int decoded = DecodeArmour(parsed.armour(), parsed.armourLength(), packets);
  if (decoded < 0) return decoded;
  return ParseKeyRing(packets.data(), decoded, nullptr, nullptr, &record, nullptr, 0, nullptr);
}

int CheckInline(const InlineSignedText& parsed, SignatureRecord& record, KeyHandle* key,
                CryptoEngine* engine) {
  return CheckSignature(reinterpret_cast<const uint8_t*>(parsed.signedText()),
                        parsed.signedLength(), nullptr, 0, key, nullptr, &record, engine);
}

}  // namespace

int VerifyInlineSignedText(const char* text, int length, PublicKeyLookup lookup, void* argument,
                           int integerArgument, uint32_t* signerSerial) {
  if (!lookup) return ERR_BAD_ARGUMENT;
  InlineSignedText parsed;
  SignatureRecord record{};
  int rc = ReadInlineSignature(text, length, parsed, record);
  if (rc < 0) return rc;
  if (record.signerSerial == 0) return ERR_NO_SIGNER;
  if (signerSerial) *signerSerial = record.signerSerial;

  KeyHandle key{};
  rc = lookup(record.signerSerial, &key, argument, integerArgument);
  if (rc != 0) return rc;
  CryptoEngine* engine = nullptr;
  rc = ResolveEngine(key.engine, &engine);
  if (rc < 0) {
    (void)CloseKey(&key);
    return rc;
  }
  rc = CheckInline(parsed, record, &key, engine);
  (void)CloseKey(&key);
  return rc;
}

int VerifyInlineSignedTextWithKey(const char* text, int length, char** signedText,
                                  int* signedLength, KeyHandle* publicKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeyEngine(publicKey, &engine);
  if (rc < 0) return rc;
  InlineSignedText parsed;
  SignatureRecord record{};
  rc = ReadInlineSignature(text, length, parsed, record);
  if (rc < 0) return rc;
  rc = CheckInline(parsed, record, publicKey, engine);
  if (rc != 0) return rc;
  if (signedLength) *signedLength = parsed.signedLength();
  if (signedText) *signedText = parsed.Release();
  return 0;
}
