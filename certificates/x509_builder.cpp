#include <openssl/asn1.h>

#include <array>
#include <utility>

#include "certificates/keylib.h"
#include "certificates/keylib_messages.h"
#include "certificates/openssl_ptr.h"

namespace Keylib {
namespace {

// Subject attributes in the order they are added, with their index in cert::subject.
// CN comes last.
constexpr std::array<std::pair<const char*, int>, 12> kSubjectOrder = {{
    {"C", 0},
    {"L", 1},
    {"O", 2},
    {"OU", 3},
    {"SN", 5},
    {"GN", 6},
    {"emailAddress", 7},
    {"street", 8},
    {"ST", 9},
    {"title", 10},
    {"description", 11},
    {"CN", 4},
}};

// Adds the attribute to issuer and subject alike. False when OpenSSL refuses the value
// (too long for the attribute, characters its string type cannot hold).
bool AddNameEntry(X509_NAME* subject, X509_NAME* issuer, const char* shortName,
                  const std::string& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.c_str());
  const bool issuerAdded =
      X509_NAME_add_entry_by_txt(issuer, shortName, MBSTRING_UTF8, bytes, -1, -1, 0) == 1;
  const bool subjectAdded =
      X509_NAME_add_entry_by_txt(subject, shortName, MBSTRING_UTF8, bytes, -1, -1, 0) == 1;
  return issuerAdded && subjectAdded;
}

int AddCertExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!extension) return 0;
  return X509_add_ext(certificate, extension.get(), -1) == 1 ? 1 : 0;
}

// Validity is stored from the absolute times, so far dates are exact; OpenSSL chooses
// UTCTime or GeneralizedTime. False for a time outside the years 0 to 9999, which OpenSSL
// would otherwise encode as a malformed time.
bool SetTime(ASN1_TIME* field, int64_t seconds) {
  return ASN1_TIME_set(field, static_cast<time_t>(seconds)) != nullptr &&
         ASN1_TIME_check(field) == 1;
}

bool SetValidity(X509* certificate, int64_t notBefore, int64_t notAfter) {
  const bool startSet = SetTime(X509_getm_notBefore(certificate), notBefore);
  const bool endSet = SetTime(X509_getm_notAfter(certificate), notAfter);
  return startSet && endSet;
}

}  // namespace

bool createX509(x509_st** certificate, evp_pkey_st** key, std::string& error, cert request,
                bool noAuthorityKeyId) {
  if (!certificate) {
    error = Messages::kNewX509;
    return false;
  }
  *certificate = X509_new();
  X509* x = *certificate;
  if (!x) {
    error = Messages::kNewX509;
    return false;
  }
  bool ok = true;
  X509_set_version(x, 2);  // version 3
  ASN1_INTEGER_set(X509_get_serialNumber(x), request.serial);
  if (!SetValidity(x, request.notBefore, request.notAfter)) {
    error = Messages::kValidity;
    ok = false;
  }
  X509_set_pubkey(x, key ? *key : nullptr);

  X509_NAME* issuer = X509_get_issuer_name(x);
  X509_NAME* subject = X509_get_subject_name(x);
  if (!issuer || !subject) {
    error = Messages::kNameX509;
    return false;
  }
  for (const auto& [shortName, index] : kSubjectOrder) {
    const std::string& value = request.subject[static_cast<size_t>(index)];
    if (value.empty()) continue;
    if (!AddNameEntry(subject, issuer, shortName, value)) {
      error = std::string(Messages::kNameEntry) + shortName + "\n";
      ok = false;
    }
  }

  // The certificate has no subject key identifier yet when the authority key identifier
  // is asked for, so OpenSSL refuses it and the certificate goes on without one.
  if (!noAuthorityKeyId) (void)AddCertExtension(x, NID_authority_key_identifier, "keyid:always");
  (void)AddCertExtension(x, NID_subject_key_identifier, "hash");
  (void)AddCertExtension(x, NID_basic_constraints, "CA:TRUE, pathlen:0");
  return ok;
}

}  // namespace Keylib
