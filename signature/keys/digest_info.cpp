#include "signature/keys/digest_info.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "signature/frame/library.h"
#include "signature/keys/signatures.h"

namespace {

const uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                              0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool Update(EVP_MD_CTX* context, const void* data, size_t length) {
  return length == 0 || EVP_DigestUpdate(context, data, length) == 1;
}

}  // namespace

int DigestSignedBytes(const uint8_t* data, int length, const char* certifiedUserId,
                      const SignatureRecord& record, SignedDigest* out) {
  const EVP_MD* md;
  const uint8_t* prefix;
  size_t prefixLength;
  if (record.hashAlgorithm == HashIdSha256) {
    md = EVP_sha256();
    prefix = kSha256Prefix;
    prefixLength = sizeof(kSha256Prefix);
  } else if (record.hashAlgorithm == HashIdMd5) {
    md = EVP_md5();
    prefix = kMd5Prefix;
    prefixLength = sizeof(kMd5Prefix);
  } else {
    return ERR_BAD_ALGORITHM;
  }
  if (record.hashedLength < 0 || record.hashedLength > kMaxHashedLength) return ERR_BAD_PACKET;
  if (length < 0 || (!data && length > 0)) return ERR_BAD_ARGUMENT;

  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned digestLength = 0;
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
      !Update(context.get(), data, static_cast<size_t>(length)) ||
      (certifiedUserId && !Update(context.get(), certifiedUserId, std::strlen(certifiedUserId))) ||
      !Update(context.get(), record.hashed, static_cast<size_t>(record.hashedLength)) ||
      EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
    return ERR_NO_MEMORY;

  std::memcpy(out->digestInfo, prefix, prefixLength);
  std::memcpy(out->digestInfo + prefixLength, digest, digestLength);
  out->digestInfoLength = static_cast<int>(prefixLength + digestLength);
  out->prefix[0] = digest[0];
  out->prefix[1] = digest[1];
  return 0;
}

void Md5Digest(const uint8_t* data, int length, uint8_t* out) {
  unsigned size = 0;
  EVP_Digest(length > 0 ? data : nullptr, length > 0 ? static_cast<size_t>(length) : 0, out, &size,
             EVP_md5(), nullptr);
}
