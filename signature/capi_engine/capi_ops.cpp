#include <algorithm>
#include <cstring>
#include <vector>

#include "signature/capi_engine/capi_slots.h"
#include "signature/frame/secure_buffer.h"

namespace {

// CryptoAPI builds the MD5 DigestInfo around the hash value itself, so this engine
// signs and checks MD5 DigestInfos only.
constexpr uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr int kMd5DigestInfoLength = static_cast<int>(sizeof(kMd5Prefix)) + kMd5HashLength;

void SkipLeadingZeros(const uint8_t*& bytes, int& length) {
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
}

bool IsMd5DigestInfo(const uint8_t* digestInfo, int length) {
  return digestInfo && length == kMd5DigestInfoLength &&
         std::memcmp(digestInfo, kMd5Prefix, sizeof(kMd5Prefix)) == 0;
}

CapiKeyRecord* UsableRecord(KeyHandle* key) {
  CapiKeyRecord* record = CapiRecord(key);
  return record && record->provider && record->key ? record : nullptr;
}

// An MD5 hash object holding the DigestInfo's hash value, destroyed when it goes.
class Md5Hash {
 public:
  Md5Hash(HCRYPTPROV provider, const uint8_t* digestInfo) {
    if (!CryptCreateHash(provider, CALG_MD5, nullptr, 0, &hash_)) return;
    if (!CryptSetHashParam(hash_, HP_HASHVAL, digestInfo + sizeof(kMd5Prefix), 0)) {
      CryptDestroyHash(hash_);
      hash_ = nullptr;
    }
  }
  ~Md5Hash() {
    if (hash_) CryptDestroyHash(hash_);
  }
  Md5Hash(const Md5Hash&) = delete;
  Md5Hash& operator=(const Md5Hash&) = delete;
  HCRYPTHASH get() const { return hash_; }

 private:
  HCRYPTHASH hash_ = nullptr;
};

// A big-endian number of at most k significant bytes as CryptoAPI takes it: k bytes,
// little-endian, however many leading zero bytes the caller's copy had.
template <typename Buffer>
bool ToLittleEndian(const uint8_t* bytes, int length, int k, Buffer& out) {
  SkipLeadingZeros(bytes, length);
  if (length > k) return false;
  std::memcpy(out.data() + (k - length), bytes, static_cast<size_t>(length));
  std::reverse(out.data(), out.data() + k);
  return true;
}

}  // namespace

int CapiSignDigestInfo(CryptoEngine*, const uint8_t* digestInfo, int digestInfoLength, uint8_t* out,
                       int outSize, KeyHandle* key) {
  CapiKeyRecord* record = UsableRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out) return ERR_BAD_ARGUMENT;
  const int k = record->modulusLength;
  if (outSize < k) return ERR_BAD_LENGTH;
  SkipLeadingZeros(digestInfo, digestInfoLength);
  if (!IsMd5DigestInfo(digestInfo, digestInfoLength)) return ERR_BAD_ALGORITHM;
  std::memset(out, 0, static_cast<size_t>(outSize));

  Md5Hash hash(record->provider, digestInfo);
  if (!hash.get()) return ERR_BAD_KEY;
  uint8_t* signature = out + (outSize - k);
  DWORD length = static_cast<DWORD>(k);
  if (!CryptSignHashA(hash.get(), AT_KEYEXCHANGE, nullptr, 0, signature, &length) ||
      length != static_cast<DWORD>(k)) {
    std::memset(out, 0, static_cast<size_t>(outSize));
    return ERR_SIGN_FAILED;
  }
  // CryptoAPI gives the signature little-endian.
  std::reverse(signature, signature + k);
  return 0;
}

int CapiVerifyDigestInfo(CryptoEngine*, const uint8_t* signature, int signatureLength,
                         const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key) {
  CapiKeyRecord* record = UsableRecord(key);
  if (!record) return ERR_BAD_KEY;
  if ((!signature && signatureLength > 0) || (!digestInfo && digestInfoLength > 0))
    return ERR_BAD_ARGUMENT;
  SkipLeadingZeros(digestInfo, digestInfoLength);
  if (!IsMd5DigestInfo(digestInfo, digestInfoLength)) return ERR_BAD_ALGORITHM;
  // A signature whose first byte is zero arrives shorter than the modulus (about one in
  // 256); CryptoAPI wants all k bytes.
  const int k = record->modulusLength;
  std::vector<uint8_t> littleEndian(static_cast<size_t>(k), 0);
  if (!ToLittleEndian(signature, signatureLength, k, littleEndian)) return ERR_BAD_SIGNATURE;

  Md5Hash hash(record->provider, digestInfo);
  if (!hash.get()) return ERR_BAD_KEY;
  return CryptVerifySignatureA(hash.get(), littleEndian.data(), static_cast<DWORD>(k), record->key,
                               nullptr, 0)
             ? 0
             : ERR_BAD_SIGNATURE;
}

int CapiEncrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                KeyHandle* key) {
  CapiKeyRecord* record = UsableRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0)) return ERR_BAD_ARGUMENT;
  const int k = record->modulusLength;
  if (outSize < k || inLength < 0 || inLength > k - 11) return ERR_BAD_LENGTH;
  std::memset(out, 0, static_cast<size_t>(outSize));

  SecureBytes scratch(static_cast<size_t>(k));
  if (inLength > 0) std::memcpy(scratch.data(), in, static_cast<size_t>(inLength));
  DWORD length = static_cast<DWORD>(inLength);
  if (!CryptEncrypt(record->key, nullptr, 1, 0, scratch.data(), &length, static_cast<DWORD>(k)) ||
      length != static_cast<DWORD>(k))
    return ERR_ENCRYPT_FAILED;
  // The little-endian ciphertext at the start, reversed over the whole buffer: the
  // big-endian ciphertext ends at out + outSize behind zero bytes.
  std::memcpy(out, scratch.data(), static_cast<size_t>(k));
  std::reverse(out, out + outSize);
  return 0;
}

int CapiDecrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                KeyHandle* key) {
  CapiKeyRecord* record = UsableRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0) || outSize < 0) return ERR_BAD_ARGUMENT;
  std::memset(out, 0, static_cast<size_t>(outSize));
  const int k = record->modulusLength;
  SecureBytes scratch(static_cast<size_t>(k));
  if (!ToLittleEndian(in, inLength, k, scratch)) return ERR_DECRYPT_FAILED;
  DWORD length = static_cast<DWORD>(k);
  if (!CryptDecrypt(record->key, nullptr, 1, 0, scratch.data(), &length)) return ERR_DECRYPT_FAILED;
  // The plaintext goes out only when it fits the caller's buffer.
  if (length > static_cast<DWORD>(outSize)) return ERR_BAD_LENGTH;
  std::memcpy(out, scratch.data(), length);
  return static_cast<int>(length);
}
