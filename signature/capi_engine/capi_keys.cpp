#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "signature/capi_engine/capi_key_blob.h"
#include "signature/capi_engine/capi_slots.h"

namespace {

// Counts every key load, so that each load gets a container of its own.
uint32_t CapiContainerCounter = 0;

void DeleteContainer(const char* name) {
  HCRYPTPROV none = nullptr;
  (void)CryptAcquireContextA(&none, name, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

// Gives up a container made for a load that did not finish.
void DropContainer(HCRYPTPROV provider, const char* name) {
  CryptReleaseContext(provider, 0);
  DeleteContainer(name);
}

int LoadKey(const KeyMaterial* material, KeyHandle* key, bool secret) {
  if (!material || !key) return ERR_BAD_ARGUMENT;
  ++CapiContainerCounter;
  char name[sizeof(CapiKeyRecord::containerName)];
  std::snprintf(name, sizeof(name), "quilo-%lu-%lu%u", static_cast<unsigned long>(material->serial),
                static_cast<unsigned long>(CapiContainerCounter), static_cast<unsigned>(gettid()));

  // The blob is complete, and the material checked, before any container is touched.
  SecureBytes blob;
  int rc = BuildCapiKeyBlob(*material, secret, blob);
  if (rc < 0) return rc;
  const int k = CapiModulusLength(*material);

  HCRYPTPROV provider = nullptr;
  DeleteContainer(name);
  if (!CryptAcquireContextA(&provider, name, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
    return ERR_BAD_KEY;
  HCRYPTKEY imported = nullptr;
  if (!CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), nullptr, 0, &imported)) {
    DropContainer(provider, name);
    return ERR_BAD_KEY;
  }
  blob.clear();

  auto* record = static_cast<CapiKeyRecord*>(LibAlloc(sizeof(CapiKeyRecord)));
  if (!record) {
    CryptDestroyKey(imported);
    DropContainer(provider, name);
    return ERR_NO_MEMORY;
  }
  std::memset(record, 0, sizeof(*record));
  record->provider = provider;
  record->key = imported;
  record->modulusLength = k;
  std::memcpy(record->containerName, name, sizeof(name));
  key->engineData = record;
  return 0;
}

}  // namespace

CapiKeyRecord* CapiRecord(KeyHandle* key) {
  return key ? static_cast<CapiKeyRecord*>(key->engineData) : nullptr;
}

int CapiLoadSecretKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  return LoadKey(material, key, true);
}

int CapiLoadPublicKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  return LoadKey(material, key, false);
}

int CapiFreeKey(CryptoEngine*, KeyHandle* key) {
  CapiKeyRecord* record = CapiRecord(key);
  if (!record) return 0;
  if (record->key) CryptDestroyKey(record->key);
  if (record->provider) CryptReleaseContext(record->provider, 0);
  DeleteContainer(record->containerName);
  Wipe(*record);
  FreeAndClear(&key->engineData);
  return 0;
}
