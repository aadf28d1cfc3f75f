// CryptoAPI RSA key blobs (PUBLICKEYBLOB, PRIVATEKEYBLOB): read into OpenSSL keys and
// written from them.
#pragma once

#include "platform/capi/crypt_provider.h"

struct ParsedKeyBlob {
  DWORD reason = CRYPT_OK;  // the failure reason when `key` is null
  SharedEvpKey key;
  bool hasPrivate = false;
  ALG_ID algorithm = 0;
  DWORD bits = 0;
};

// Checks the blob's header, lengths and numbers (the modulus fills its bit length; a
// private key's primes multiply to the modulus) and builds the key.
[[nodiscard]] ParsedKeyBlob ParseRsaKeyBlob(const BYTE* data, DWORD length);

// The blob of `key` in `type`'s layout (PUBLICKEYBLOB, or PRIVATEKEYBLOB of a private
// key) into `out`, which holds *length bytes; a null `out` asks for the length only.
// The length needed goes to *length on success and with ERROR_MORE_DATA. Returns
// CRYPT_OK or the failure reason; on failure nothing of the key is left in `out`.
[[nodiscard]] DWORD WriteRsaKeyBlob(const CryptKeyObject& key, BYTE type, BYTE* out, DWORD* length);
