#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <array>
#include <memory>

#include "certificates/keylib_messages.h"
#include "certificates/keytoken_context.h"

namespace Keylib {
namespace {

// Room for a 2048-bit modulus; a longer one cannot be read back.
constexpr CK_ULONG kPublicValueRoom = 256;

using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM_free>>;

// A text attribute as the tokens store it: the text with its terminating NUL.
CK_ATTRIBUTE TextAttribute(CK_ATTRIBUTE_TYPE type, const std::string& text) {
  return {type, const_cast<char*>(text.c_str()), text.size() + 1};
}

// An RSA public key of modulus and exponent, as OpenSSL takes it into a certificate.
PkeyPtr RsaPublicKey(const unsigned char* modulus, size_t modulusLength,
                     const unsigned char* exponent, size_t exponentLength) {
  BignumPtr n(BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr));
  BignumPtr e(BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr));
  ParamBuildPtr build(OSSL_PARAM_BLD_new());
  if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return {};
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    EVP_PKEY_free(key);
    return {};
  }
  return PkeyPtr(key);
}

bool UsableLength(CK_ULONG length) {
  return length != CK_UNAVAILABLE_INFORMATION && length > 0 && length <= kPublicValueRoom;
}

}  // namespace

bool GenerateKeyPairForCert(TokenContext& context, int bits, std::string& error) {
  CK_FUNCTION_LIST* functions = context.functions;
  if (!MakeTokenLabels(functions, context.main.handle, context.labels)) {
    error = Messages::kFindObjectInit;
    return false;
  }
  const std::string& label = context.labels.label;
  const std::string& subject = context.labels.subject;

  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE keyType = CKK_RSA;
  CK_ULONG modulusBits = static_cast<CK_ULONG>(bits);
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};  // 65537

  CK_ATTRIBUTE publicTemplate[] = {
      {CKA_ENCRYPT, &yes, sizeof(yes)},
      {CKA_VERIFY, &yes, sizeof(yes)},
      {CKA_CLASS, &publicClass, sizeof(publicClass)},
      TextAttribute(CKA_LABEL, label),
      TextAttribute(CKA_SUBJECT, subject),
      TextAttribute(CKA_ID, label),
      {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
      {CKA_TOKEN, &yes, sizeof(yes)},
      {CKA_PRIVATE, &no, sizeof(no)},
      {CKA_MODIFIABLE, &no, sizeof(no)},
      {CKA_MODULUS_BITS, &modulusBits, sizeof(modulusBits)},
      {CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)},
  };
  CK_ATTRIBUTE privateTemplate[] = {
      {CKA_CLASS, &privateClass, sizeof(privateClass)},
      TextAttribute(CKA_LABEL, label),
      TextAttribute(CKA_SUBJECT, subject),
      TextAttribute(CKA_ID, label),
      {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
      {CKA_TOKEN, &yes, sizeof(yes)},
      {CKA_PRIVATE, &yes, sizeof(yes)},
      {CKA_DECRYPT, &yes, sizeof(yes)},
      {CKA_SIGN, &yes, sizeof(yes)},
      {CKA_MODIFIABLE, &no, sizeof(no)},
  };
  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  if (functions->C_GenerateKeyPair(context.main.handle, &mechanism, publicTemplate,
                                   std::size(publicTemplate), privateTemplate,
                                   std::size(privateTemplate), &context.publicKey,
                                   &context.privateKey) != CKR_OK) {
    error = Messages::kGenerateKeyPair;
    return false;
  }
  return true;
}

bool ReadTokenPublicKey(TokenContext& context, std::string& error) {
  std::array<unsigned char, kPublicValueRoom> modulus{};
  std::array<unsigned char, kPublicValueRoom> exponent{};
  CK_ULONG modulusBits = 0;
  CK_ATTRIBUTE attributes[] = {
      {CKA_MODULUS, modulus.data(), modulus.size()},
      {CKA_PUBLIC_EXPONENT, exponent.data(), exponent.size()},
      {CKA_MODULUS_BITS, &modulusBits, sizeof(modulusBits)},
  };
  if (context.functions->C_GetAttributeValue(context.main.handle, context.publicKey, attributes,
                                             std::size(attributes)) != CKR_OK ||
      !UsableLength(attributes[0].ulValueLen) || !UsableLength(attributes[1].ulValueLen)) {
    error = Messages::kReadPublicKey;
    return false;
  }
  // The lengths are those the token returned, not the room offered.
  context.key = RsaPublicKey(modulus.data(), attributes[0].ulValueLen, exponent.data(),
                             attributes[1].ulValueLen);
  if (!context.key) {
    error = Messages::kReadPublicKey;
    return false;
  }
  return true;
}

}  // namespace Keylib
