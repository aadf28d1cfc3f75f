#include <cstring>
#include <vector>

#include "signature/token/token_objects.h"
#include "signature/token/token_operations.h"

namespace {

// Strips the leading zero bytes of a signature or ciphertext and left-pads it with zeros
// to the key's modulus length, the length the module expects. False when the value does
// not fit.
bool FitToModulus(const uint8_t* in, int length, int modulusLength, std::vector<uint8_t>* out) {
  std::span<const uint8_t> value(in, static_cast<size_t>(length));
  size_t skip = 0;
  while (skip < value.size() && value[skip] == 0) ++skip;
  value = value.subspan(skip);
  if (modulusLength <= 0 || value.size() > static_cast<size_t>(modulusLength)) return false;
  out->assign(static_cast<size_t>(modulusLength) - value.size(), 0);
  out->insert(out->end(), value.begin(), value.end());
  return true;
}

// Writes `length` bytes right-aligned into out[0, outMax) and zeroes the prefix.
void RightAlign(const uint8_t* value, CK_ULONG length, uint8_t* out, int outMax) {
  const size_t prefix = static_cast<size_t>(outMax) - length;
  std::memset(out, 0, prefix);
  std::memcpy(out + prefix, value, length);
}

}  // namespace

int TokenSignDigestInfo(Pkcs11Engine& context, const uint8_t* digestInfo, int length,
                        uint8_t* out, int outMax, const KeyHandle* key) {
  if (!key || key->kind != KeyKindSecret) return ERR_BAD_KEY;
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (outMax < 1) return ERR_NO_MEMORY;
  if (!digestInfo || length < 0 || !out) return ERR_BAD_ARGUMENT;
  std::vector<uint8_t> scratch(static_cast<size_t>(outMax));
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, key->serial, KeyKindSecret, &object) != 0) return ERR_FILE_READ;

  CK_FUNCTION_LIST* f = context.functions;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  if (f->C_SignInit(session.handle(), &mechanism, object) != CKR_OK) return ERR_SIGN_FAILED;
  auto* data = const_cast<CK_BYTE*>(digestInfo);
  CK_ULONG signatureLength = 0;
  if (f->C_Sign(session.handle(), data, static_cast<CK_ULONG>(length), nullptr,
                &signatureLength) != CKR_OK ||
      signatureLength > static_cast<CK_ULONG>(outMax)) {
    return ERR_SIGN_FAILED;
  }
  // The module reports the length it wrote; one that claims more than the room it was
  // given is not believed.
  if (f->C_Sign(session.handle(), data, static_cast<CK_ULONG>(length), scratch.data(),
                &signatureLength) != CKR_OK ||
      signatureLength > scratch.size()) {
    return ERR_SIGN_FAILED;
  }
  RightAlign(scratch.data(), signatureLength, out, outMax);
  return 0;
}

int TokenVerifyDigestInfo(Pkcs11Engine& context, const uint8_t* signature, int signatureLength,
                          const uint8_t* digestInfo, int length, const KeyHandle* key) {
  if (!key || key->kind != KeyKindPublic) return ERR_BAD_KEY;
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (!signature || signatureLength < 0 || !digestInfo || length < 0) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, key->serial, KeyKindPublic, &object) != 0) return ERR_FILE_READ;
  const int modulusLength = ReadModulusLength(session, object);
  if (modulusLength <= 0) return ERR_FILE_READ;

  std::span<const uint8_t> info(digestInfo, static_cast<size_t>(length));
  while (!info.empty() && info.front() == 0) info = info.subspan(1);
  std::vector<uint8_t> padded;
  if (!FitToModulus(signature, signatureLength, modulusLength, &padded)) return ERR_BAD_SIGNATURE;

  CK_FUNCTION_LIST* f = context.functions;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  if (f->C_VerifyInit(session.handle(), &mechanism, object) != CKR_OK) return ERR_BAD_SIGNATURE;
  if (f->C_Verify(session.handle(), const_cast<CK_BYTE*>(info.data()), info.size(),
                  padded.data(), padded.size()) != CKR_OK) {
    return ERR_BAD_SIGNATURE;
  }
  return 0;
}

int TokenPublicEncrypt(Pkcs11Engine& context, const uint8_t* in, int length, uint8_t* out,
                       int outMax, const KeyHandle* key) {
  if (!key || key->kind != KeyKindPublic) return ERR_BAD_KEY;
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (outMax < 1) return ERR_NO_MEMORY;
  if (!in || length < 0 || !out) return ERR_BAD_ARGUMENT;
  std::vector<uint8_t> scratch(static_cast<size_t>(outMax));
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, key->serial, KeyKindPublic, &object) != 0) return ERR_FILE_READ;

  CK_FUNCTION_LIST* f = context.functions;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  if (f->C_EncryptInit(session.handle(), &mechanism, object) != CKR_OK) return ERR_ENCRYPT_FAILED;
  auto* data = const_cast<CK_BYTE*>(in);
  CK_ULONG cipherLength = 0;
  if (f->C_Encrypt(session.handle(), data, static_cast<CK_ULONG>(length), nullptr,
                   &cipherLength) != CKR_OK ||
      cipherLength > static_cast<CK_ULONG>(outMax)) {
    return ERR_ENCRYPT_FAILED;
  }
  if (f->C_Encrypt(session.handle(), data, static_cast<CK_ULONG>(length), scratch.data(),
                   &cipherLength) != CKR_OK ||
      cipherLength > scratch.size()) {
    return ERR_ENCRYPT_FAILED;
  }
  RightAlign(scratch.data(), cipherLength, out, outMax);
  return 0;
}

int TokenPrivateDecrypt(Pkcs11Engine& context, const uint8_t* in, int length, uint8_t* out,
                        int outMax, const KeyHandle* key) {
  if (!key || key->kind != KeyKindSecret) return ERR_BAD_KEY;
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (length < 1) return ERR_NO_MEMORY;
  if (!in || !out) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, key->serial, KeyKindSecret, &object) != 0) return ERR_FILE_READ;
  const int modulusLength = ReadModulusLength(session, object);
  if (modulusLength <= 0) return ERR_FILE_READ;
  std::vector<uint8_t> cipher;
  if (!FitToModulus(in, length, modulusLength, &cipher)) return ERR_DECRYPT_FAILED;

  CK_FUNCTION_LIST* f = context.functions;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  if (f->C_DecryptInit(session.handle(), &mechanism, object) != CKR_OK) return ERR_DECRYPT_FAILED;
  CK_ULONG plainLength = 0;
  if (f->C_Decrypt(session.handle(), cipher.data(), cipher.size(), nullptr, &plainLength) !=
          CKR_OK ||
      plainLength > cipher.size()) {
    return ERR_DECRYPT_FAILED;
  }
  SecureBytes plain(cipher.size());
  if (f->C_Decrypt(session.handle(), cipher.data(), cipher.size(), plain.data(),
                   &plainLength) != CKR_OK ||
      plainLength > plain.size()) {
    return ERR_DECRYPT_FAILED;
  }
  // The caller's buffer bounds the plaintext.
  if (plainLength > static_cast<CK_ULONG>(std::max(outMax, 0))) return ERR_BAD_LENGTH;
  std::memcpy(out, plain.data(), plainLength);
  return static_cast<int>(plainLength);
}

int TokenRandomBytes(Pkcs11Engine& context, uint8_t* buffer, int count) {
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!buffer || count < 0) return 0;
  if (context.functions->C_GenerateRandom(session.handle(), buffer,
                                          static_cast<CK_ULONG>(count)) != CKR_OK) {
    return 0;
  }
  return count;
}
