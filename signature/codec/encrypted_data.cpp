#include "signature/codec/encrypted_data.h"

#include <openssl/crypto.h>

#include <cstring>

#include "signature/codec/idea_cfb.h"
#include "signature/frame/lib_error.h"

int WriteEncryptedData(PacketStream& out, const EncryptedDataKey& key, uint8_t* data, int length) {
  if (length < 0 || (!data && length > 0)) ThrowLibError(ERR_BAD_ARGUMENT);
  ScopedIdeaCfb cipher(key.key);
  struct Prefix {
    uint8_t bytes[10];
    ~Prefix() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
  } prefix;
  std::memcpy(prefix.bytes, key.prefix, 8);
  prefix.bytes[8] = key.prefix[6];
  prefix.bytes[9] = key.prefix[7];
  IdeaCfbEncrypt(cipher.get(), prefix.bytes, prefix.bytes, sizeof(prefix.bytes));
  int written = out.Write(prefix.bytes, sizeof(prefix.bytes));
  IdeaCfbResync(cipher.get());
  IdeaCfbEncrypt(cipher.get(), data, data, length);
  return written + out.Write(data, length);
}
