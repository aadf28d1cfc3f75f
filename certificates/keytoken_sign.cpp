#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "certificates/keylib_messages.h"
#include "certificates/keytoken_context.h"

namespace Keylib {
namespace {

struct SignatureAttempt {
  int signatureNid;
  int digestNid;
};

// The SHA-256 signature first; a token that cannot make or check it gets a SHA-1 one.
constexpr std::array<SignatureAttempt, 2> kAttempts = {{
    {NID_sha256WithRSAEncryption, NID_sha256},
    {NID_sha1WithRSAEncryption, NID_sha1},
}};

// The DER DigestInfo of PKCS#1 version 1.5 in front of the digest.
constexpr unsigned char kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                               0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                               0x01, 0x05, 0x00, 0x04, 0x20};
constexpr unsigned char kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                             0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

std::vector<unsigned char> PrependDigestInfo(int digestNid, const unsigned char* digest,
                                             size_t length) {
  std::vector<unsigned char> data;
  if (digestNid == NID_sha256) {
    data.assign(std::begin(kSha256DigestInfo), std::end(kSha256DigestInfo));
  } else {
    data.assign(std::begin(kSha1DigestInfo), std::end(kSha1DigestInfo));
  }
  data.insert(data.end(), digest, digest + length);
  return data;
}

// OpenSSL hands these fields out read-only, but they belong to the certificate, and a
// signature made outside OpenSSL can only be put in place through them.
X509_ALGOR* InnerAlgorithm(X509* certificate) {
  return const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(certificate));
}
X509_ALGOR* OuterAlgorithm(X509* certificate) {
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, certificate);
  return const_cast<X509_ALGOR*>(algorithm);
}
ASN1_BIT_STRING* SignatureValue(X509* certificate) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate);
  return const_cast<ASN1_BIT_STRING*>(signature);
}

bool SetSignatureValue(X509* certificate, const unsigned char* data, size_t length) {
  ASN1_BIT_STRING* signature = SignatureValue(certificate);
  if (!signature || length > INT_MAX ||
      ASN1_BIT_STRING_set(signature, const_cast<unsigned char*>(data),
                          static_cast<int>(length)) != 1) {
    return false;
  }
  // A whole number of bytes: no bits left over.
  signature->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
  signature->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  return true;
}

bool SetAlgorithms(X509* certificate, int signatureNid) {
  X509_ALGOR* inner = InnerAlgorithm(certificate);
  X509_ALGOR* outer = OuterAlgorithm(certificate);
  return inner && outer &&
         X509_ALGOR_set0(inner, OBJ_nid2obj(signatureNid), V_ASN1_NULL, nullptr) == 1 &&
         X509_ALGOR_set0(outer, OBJ_nid2obj(signatureNid), V_ASN1_NULL, nullptr) == 1;
}

// The digest of the to-be-signed part, encoded anew with the attempt's algorithm.
bool DigestToBeSigned(X509* certificate, int digestNid, std::vector<unsigned char>& digest) {
  unsigned char* der = nullptr;
  const int length = i2d_re_X509_tbs(certificate, &der);
  if (length <= 0 || !der) return false;
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int valueLength = 0;
  const bool digested = EVP_Digest(der, static_cast<size_t>(length), value.data(), &valueLength,
                                   EVP_get_digestbynid(digestNid), nullptr) == 1;
  OPENSSL_free(der);
  if (!digested) return false;
  digest.assign(value.begin(), value.begin() + valueLength);
  return true;
}

bool SignDigestOnToken(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                       CK_OBJECT_HANDLE key, std::vector<unsigned char>& data,
                       X509* certificate, std::string& error) {
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = functions->C_SignInit(session, &mechanism, key);
  if (rv != CKR_OK) {
    error = std::string(Messages::kSignInit) + CkRvToText(rv);
    return false;
  }
  CK_ULONG length = 0;
  rv = functions->C_Sign(session, data.data(), data.size(), nullptr, &length);
  if (rv != CKR_OK) {
    error = std::string(Messages::kSignatureSize) + CkRvToText(rv);
    return false;
  }
  std::vector<unsigned char> signature(length, 0);
  rv = functions->C_Sign(session, data.data(), data.size(), signature.data(), &length);
  if (rv != CKR_OK) {
    error = std::string(Messages::kTokenSign) + CkRvToText(rv);
    return false;
  }
  signature.resize(std::min<size_t>(length, signature.size()));
  if (!SetSignatureValue(certificate, signature.data(), signature.size())) {
    error = Messages::kSign;
    return false;
  }
  return true;
}

bool VerifyDigestOnToken(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                         CK_OBJECT_HANDLE key, std::vector<unsigned char>& data,
                         X509* certificate, std::string& error) {
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
  const CK_RV rv = functions->C_VerifyInit(session, &mechanism, key);
  if (rv != CKR_OK) {
    error = std::string(Messages::kSignInit) + CkRvToText(rv);
    return false;
  }
  const ASN1_BIT_STRING* signature = SignatureValue(certificate);
  if (functions->C_Verify(session, data.data(), data.size(),
                          const_cast<unsigned char*>(ASN1_STRING_get0_data(signature)),
                          static_cast<CK_ULONG>(ASN1_STRING_length(signature))) != CKR_OK) {
    error = Messages::kSignVerify;
    return false;
  }
  return true;
}

bool SignOnce(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, X509* certificate,
              CK_OBJECT_HANDLE signingKey, CK_OBJECT_HANDLE verifyingKey, TokenType type,
              const SignatureAttempt& attempt, std::string& error) {
  std::vector<unsigned char> digest;
  if (!SetSignatureValue(certificate, nullptr, 0) ||
      !SetAlgorithms(certificate, attempt.signatureNid) ||
      !DigestToBeSigned(certificate, attempt.digestNid, digest)) {
    error = Messages::kSign;
    return false;
  }
  // A Rutoken signs the bare digest: its vendor's way, kept so that its certificates
  // stay what that vendor's software expects, although X.509 verification refuses them.
  std::vector<unsigned char> data =
      type == TokenRutoken ? digest
                           : PrependDigestInfo(attempt.digestNid, digest.data(), digest.size());
  return SignDigestOnToken(functions, session, signingKey, data, certificate, error) &&
         VerifyDigestOnToken(functions, session, verifyingKey, data, certificate, error);
}

}  // namespace

bool SignCertificateOnToken(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                            X509* certificate, CK_OBJECT_HANDLE signingKey,
                            CK_OBJECT_HANDLE verifyingKey, TokenType type,
                            std::string& error) {
  for (const SignatureAttempt& attempt : kAttempts) {
    if (SignOnce(functions, session, certificate, signingKey, verifyingKey, type, attempt,
                 error)) {
      return true;
    }
  }
  return false;
}

}  // namespace Keylib
