#include "signature/token/token_slots.h"

namespace {

Pkcs11Engine* g_contexts[kEngineCount] = {};

Pkcs11Engine& Context(CryptoEngine* self) { return *TokenContextOf(self); }

int LoadSecretKeySlot(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key) {
  return TokenLoadKey(Context(self), material, key, KeyKindSecret, true,
                      UserIdAttribute::Subject);
}
int LoadPublicKeySlot(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key) {
  return TokenLoadKey(Context(self), material, key, KeyKindPublic, false,
                      UserIdAttribute::Subject);
}
// Engine 6 finds either kind through the public-key object and asks no PIN: the PIN is
// asked by the operations that use the secret key.
int IsbcLoadKeySlot(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key) {
  return TokenLoadKey(Context(self), material, key, KeyKindPublic, false, UserIdAttribute::Id);
}
int FreeKeySlot(CryptoEngine*, KeyHandle*) { return 0; }
int SignSlot(CryptoEngine* self, const uint8_t* digestInfo, int length, uint8_t* out,
             int outSize, KeyHandle* key) {
  return TokenSignDigestInfo(Context(self), digestInfo, length, out, outSize, key);
}
int VerifySlot(CryptoEngine* self, const uint8_t* signature, int signatureLength,
               const uint8_t* digestInfo, int length, KeyHandle* key) {
  return TokenVerifyDigestInfo(Context(self), signature, signatureLength, digestInfo, length,
                               key);
}
// A secret key never leaves the token, nor enters it from outside.
int ExportSecretSlot(CryptoEngine*, KeyMaterial*, KeyHandle*) { return ERR_NOT_SUPPORTED; }
int StoreSecretSlot(CryptoEngine*, const KeyMaterial*) { return ERR_NOT_SUPPORTED; }
int ExportPublicSlot(CryptoEngine* self, KeyMaterial* out, KeyHandle* key) {
  return TokenExportPublicMaterial(Context(self), out, key);
}
int StorePublicSlot(CryptoEngine* self, const KeyMaterial* material) {
  return TokenStorePublicKey(Context(self), material, TemplateStyle::Core);
}
int IsbcStorePublicSlot(CryptoEngine* self, const KeyMaterial* material) {
  return TokenStorePublicKey(Context(self), material, TemplateStyle::Isbc);
}
int CreateKeyPairSlot(CryptoEngine* self, KeyHandle* secretKey, KeyHandle*, int bits) {
  return TokenCreateKeyPair(Context(self), secretKey, bits, TemplateStyle::Core);
}
int IsbcCreateKeyPairSlot(CryptoEngine* self, KeyHandle* secretKey, KeyHandle*, int bits) {
  return TokenCreateKeyPair(Context(self), secretKey, bits, TemplateStyle::Isbc);
}
int RandomSlot(CryptoEngine* self, uint8_t* buffer, int count) {
  return TokenRandomBytes(Context(self), buffer, count);
}
int EncryptSlot(CryptoEngine* self, const uint8_t* in, int length, uint8_t* out, int outSize,
                KeyHandle* key) {
  return TokenPublicEncrypt(Context(self), in, length, out, outSize, key);
}
int DecryptSlot(CryptoEngine* self, const uint8_t* in, int length, uint8_t* out, int outSize,
                KeyHandle* key) {
  return TokenPrivateDecrypt(Context(self), in, length, out, outSize, key);
}

}  // namespace

void BindTokenContext(CryptoEngine* record, Pkcs11Engine* context) {
  context->engine = record;
  g_contexts[record->id] = context;
}

Pkcs11Engine* TokenContextOf(const CryptoEngine* record) {
  if (!record || record->id < 0 || record->id >= kEngineCount) return nullptr;
  return g_contexts[record->id];
}

void FillTokenSlots(CryptoEngine* record, TemplateStyle style) {
  const bool isbc = style == TemplateStyle::Isbc;
  record->LoadSecretKey = isbc ? IsbcLoadKeySlot : LoadSecretKeySlot;
  record->FreeSecretKey = FreeKeySlot;
  record->LoadPublicKey = isbc ? IsbcLoadKeySlot : LoadPublicKeySlot;
  record->FreePublicKey = FreeKeySlot;
  record->SignDigestInfo = SignSlot;
  record->VerifyDigestInfo = VerifySlot;
  record->ExportSecretMaterial = ExportSecretSlot;
  record->ExportPublicMaterial = ExportPublicSlot;
  record->StoreSecretKey = StoreSecretSlot;
  record->StorePublicKey = isbc ? IsbcStorePublicSlot : StorePublicSlot;
  record->CreateKeyPair = isbc ? IsbcCreateKeyPairSlot : CreateKeyPairSlot;
  record->RandomBytes = RandomSlot;
  record->PublicEncrypt = EncryptSlot;
  record->PrivateDecrypt = DecryptSlot;
}

void StartTokenEngine(CryptoEngine* record, Pkcs11Engine& context, int status,
                      TemplateStyle style, int (*control)(CryptoEngine*, int, va_list)) {
  record->status = status;
  FillTokenSlots(record, style);
  record->Control = control;
  record->ready = 1;
  SeedTokenRandom(context);
}

void ShutDownTokenEngine(CryptoEngine* record, Pkcs11Engine& context) {
  context.pin.clear();
  UnloadPkcs11Module(context);
  context.engine = nullptr;
  if (!record) return;
  ResetEngineRecord(record);
}
