// Reading CryptoAPI RSA key blobs (PUBLICKEYBLOB, PRIVATEKEYBLOB) into OpenSSL keys.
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
