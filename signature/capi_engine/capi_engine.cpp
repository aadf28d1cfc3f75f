#include "signature/capi_engine/capi_engine.h"

#include "signature/capi_engine/capi_slots.h"

namespace {

int CapiControl(CryptoEngine*, int, va_list) { return ERR_NOT_SUPPORTED; }
int NotSupportedExport(CryptoEngine*, KeyMaterial*, KeyHandle*) { return ERR_NOT_SUPPORTED; }
int NotSupportedStore(CryptoEngine*, const KeyMaterial*) { return ERR_NOT_SUPPORTED; }
int NotSupportedCreate(CryptoEngine*, KeyHandle*, KeyHandle*, int) { return ERR_NOT_SUPPORTED; }
int CapiRandomSlot(CryptoEngine*, uint8_t* buffer, int count) { return CapiRandomBytes(buffer, count); }

}  // namespace

int CapiRandomBytes(uint8_t* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  HCRYPTPROV provider = nullptr;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return 0;
  const bool filled = CryptGenRandom(provider, static_cast<DWORD>(count), buffer);
  CryptReleaseContext(provider, 0);
  return filled ? count : 0;
}

void InitCapiEngine(CryptoEngine* record) {
  record->Control = CapiControl;
  record->LoadSecretKey = CapiLoadSecretKey;
  record->FreeSecretKey = CapiFreeKey;
  record->LoadPublicKey = CapiLoadPublicKey;
  record->FreePublicKey = CapiFreeKey;
  record->SignDigestInfo = CapiSignDigestInfo;
  record->VerifyDigestInfo = CapiVerifyDigestInfo;
  record->ExportSecretMaterial = NotSupportedExport;
  record->ExportPublicMaterial = NotSupportedExport;
  record->StoreSecretKey = NotSupportedStore;
  record->StorePublicKey = NotSupportedStore;
  record->CreateKeyPair = NotSupportedCreate;
  record->RandomBytes = CapiRandomSlot;
  record->PublicEncrypt = CapiEncrypt;
  record->PrivateDecrypt = CapiDecrypt;
  record->ready = 1;
}

void DoneCapiEngine(CryptoEngine* record) {
  ResetEngineRecord(record);
}
