#include <openssl/crypto.h>

#include <array>
#include <vector>

#include "certificates/keylib_messages.h"
#include "certificates/keytoken_context.h"

namespace Keylib {
namespace {

// Subject, label and identifier of a signer key are read into buffers of this size; a
// key with a longer value is passed over.
constexpr CK_ULONG kSignerValueRoom = 64;

// A DER encoding from OpenSSL, freed when it goes.
struct Der {
  unsigned char* data = nullptr;
  int length = 0;
  ~Der() { OPENSSL_free(data); }
};

// The text of an attribute value: up to its first NUL.
std::string AttributeText(const unsigned char* value, CK_ULONG length) {
  std::string text(reinterpret_cast<const char*>(value), length);
  return text.substr(0, text.find('\0'));
}

// "<subject>:<label from its sixth character on>", as keys made here are named
// (iso20200326 and quilo140509 give iso20200326:140509).
std::string SignerKeyName(const std::string& subject, const std::string& label) {
  constexpr size_t kLabelPrefix = 5;  // "quilo"
  return subject + ":" + (label.size() > kLabelPrefix ? label.substr(kLabelPrefix) : "");
}

// The public key of the private key's pair: the same CKA_ID and CKA_LABEL.
bool FindSignerPublicKey(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                         CK_OBJECT_HANDLE privateKey, std::vector<unsigned char>& label,
                         CK_OBJECT_HANDLE& publicKey, std::string& error) {
  std::array<unsigned char, kSignerValueRoom> id{};
  CK_ATTRIBUTE idAttribute = {CKA_ID, id.data(), id.size()};
  if (functions->C_GetAttributeValue(session, privateKey, &idAttribute, 1) != CKR_OK) {
    error = Messages::kGetAttributeValue;
    return false;
  }
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &publicClass, sizeof(publicClass)},
      {CKA_KEY_TYPE, &rsa, sizeof(rsa)},
      {CKA_LABEL, label.data(), label.size()},
      {CKA_ID, id.data(), idAttribute.ulValueLen},
  };
  if (functions->C_FindObjectsInit(session, search, std::size(search)) != CKR_OK) {
    error = Messages::kFindObjectInit;
    return false;
  }
  CK_ULONG found = 0;
  const CK_RV rv = functions->C_FindObjects(session, &publicKey, 1, &found);
  const CK_RV finished = functions->C_FindObjectsFinal(session);
  if (rv != CKR_OK || finished != CKR_OK) {
    error = Messages::kFindObjectInit;
    return false;
  }
  if (found == 0) {
    error = Messages::kSignerPublicKey;
    return false;
  }
  return true;
}

}  // namespace

bool WriteCertificateToToken(TokenContext& context, std::string& error) {
  X509* certificate = context.certificate.get();
  Der value;
  Der subject;
  value.length = i2d_X509(certificate, &value.data);
  subject.length = i2d_X509_NAME(X509_get_subject_name(certificate), &subject.data);
  if (value.length <= 0 || subject.length <= 0) {
    error = std::string(Messages::kWriteCertObject) + CkRvToText(CKR_HOST_MEMORY);
    return false;
  }
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  std::string& label = context.labels.label;
  CK_ATTRIBUTE attributes[] = {
      {CKA_VALUE, value.data, static_cast<CK_ULONG>(value.length)},
      {CKA_CLASS, &certificateClass, sizeof(certificateClass)},
      {CKA_CERTIFICATE_TYPE, &certificateType, sizeof(certificateType)},
      {CKA_SUBJECT, subject.data, static_cast<CK_ULONG>(subject.length)},
      {CKA_LABEL, label.data(), label.size() + 1},  // with its NUL, as on the key pair
      {CKA_ID, label.data(), label.size() + 1},
      {CKA_TOKEN, &yes, sizeof(yes)},
  };
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  const CK_RV rv = context.functions->C_CreateObject(context.main.handle, attributes,
                                                     std::size(attributes), &object);
  if (rv != CKR_OK) {
    error = std::string(Messages::kWriteCertObject) + CkRvToText(rv);
    return false;
  }
  return true;
}

bool FindSignerKey(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                   std::string_view signerKeyLabel, SignerKey& found, std::string& error) {
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  CK_ATTRIBUTE search[] = {
      {CKA_CLASS, &privateClass, sizeof(privateClass)},
      {CKA_KEY_TYPE, &rsa, sizeof(rsa)},
      {CKA_TOKEN, &yes, sizeof(yes)},
  };
  if (functions->C_FindObjectsInit(session, search, std::size(search)) != CKR_OK) {
    error = Messages::kFindObjectInit;
    return false;
  }
  bool matched = false;
  bool failed = false;
  std::vector<unsigned char> matchedLabel;
  for (;;) {
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    if (functions->C_FindObjects(session, &object, 1, &count) != CKR_OK) {
      error = Messages::kFindObjectInit;
      failed = true;
      break;
    }
    if (count == 0) break;
    std::array<unsigned char, kSignerValueRoom> subject{};
    std::array<unsigned char, kSignerValueRoom> label{};
    CK_ATTRIBUTE values[] = {
        {CKA_SUBJECT, subject.data(), subject.size()},
        {CKA_LABEL, label.data(), label.size()},
    };
    const CK_RV rv = functions->C_GetAttributeValue(session, object, values, std::size(values));
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) {
      error = Messages::kGetAttributeValue;
      failed = true;
      break;
    }
    if (values[0].ulValueLen >= kSignerValueRoom || values[1].ulValueLen >= kSignerValueRoom) {
      continue;
    }
    if (SignerKeyName(AttributeText(subject.data(), values[0].ulValueLen),
                      AttributeText(label.data(), values[1].ulValueLen)) == signerKeyLabel) {
      found.privateKey = object;
      matchedLabel.assign(label.begin(), label.begin() + values[1].ulValueLen);
      matched = true;
      break;
    }
  }
  if (functions->C_FindObjectsFinal(session) != CKR_OK && !failed) {
    error = Messages::kFindObjectInit;
    failed = true;
  }
  // No matching key is a failure without a message of its own.
  if (failed || !matched) return false;
  return FindSignerPublicKey(functions, session, found.privateKey, matchedLabel,
                             found.publicKey, error);
}

}  // namespace Keylib
