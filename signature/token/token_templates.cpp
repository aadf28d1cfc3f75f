#include "signature/token/token_templates.h"

#include <cstring>

#include "signature/frame/format.h"
#include "signature/frame/library.h"
#include "signature/token/pkcs11_engine.h"

namespace {

const uint8_t kPublicExponent[] = {0x01, 0x00, 0x01};

}  // namespace

std::string FormatTokenKeyLabel(uint32_t serial) {
  char label[64];
  FormatBounded(label, sizeof(label), "%s%lu", kTokenKeyLabelPrefix.data(),
                static_cast<unsigned long>(serial));
  return label;
}

KeyPairTemplates CoreKeyPairTemplates(std::string_view label, std::string_view userId,
                                      int bits, int variant) {
  const bool usage = variant == VariantJcpkcs11;
  KeyPairTemplates t;
  t.publicKey.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
      .Text(CKA_LABEL, label)
      .Text(CKA_SUBJECT, userId)
      .Text(CKA_ID, label)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, false)
      .Bool(CKA_MODIFIABLE, false)
      .Ulong(CKA_MODULUS_BITS, static_cast<CK_ULONG>(bits))
      .Bytes(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof(kPublicExponent));
  if (usage) t.publicKey.Bool(CKA_VERIFY, true).Bool(CKA_ENCRYPT, true);

  t.privateKey.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
      .Text(CKA_LABEL, label)
      .Text(CKA_SUBJECT, userId)
      .Text(CKA_ID, label)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, true)
      .Bool(CKA_MODIFIABLE, false);
  if (usage) t.privateKey.Bool(CKA_SIGN, true).Bool(CKA_DECRYPT, true);
  return t;
}

KeyPairTemplates IsbcKeyPairTemplates(std::string_view label, std::string_view userId,
                                      int bits) {
  KeyPairTemplates t;
  t.publicKey.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
      .Text(CKA_LABEL, label)
      .Text(CKA_ID, userId)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, false)
      .Bool(CKA_MODIFIABLE, false)
      .Ulong(CKA_MODULUS_BITS, static_cast<CK_ULONG>(bits))
      .Bytes(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof(kPublicExponent))
      .Bool(CKA_ENCRYPT, true)
      .Bool(CKA_VERIFY, true);
  t.privateKey.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
      .Text(CKA_LABEL, label)
      .Text(CKA_ID, userId)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, true)
      .Bool(CKA_MODIFIABLE, false)
      .Bool(CKA_DECRYPT, true)
      .Bool(CKA_SIGN, true);
  return t;
}

AttributeTemplate CorePublicKeyObject(std::string_view label, std::string_view userId,
                                      std::span<const uint8_t> n, std::span<const uint8_t> e,
                                      int variant) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Text(CKA_ID, label)
      .Text(CKA_SUBJECT, userId)
      .Text(CKA_LABEL, label)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, false)
      .Bytes(CKA_MODULUS, n.data(), n.size())
      .Bytes(CKA_PUBLIC_EXPONENT, e.data(), e.size());
  if (variant == VariantEtpkcs11) t.Bool(CKA_MODIFIABLE, false);
  return t;
}

AttributeTemplate IsbcPublicKeyObject(std::string_view label, std::string_view userId,
                                      std::span<const uint8_t> n, std::span<const uint8_t> e) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Text(CKA_ID, userId)
      .Text(CKA_LABEL, label)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, false)
      .Bytes(CKA_MODULUS, n.data(), n.size())
      .Bytes(CKA_PUBLIC_EXPONENT, e.data(), e.size())
      .Bool(CKA_MODIFIABLE, false)
      .Bool(CKA_ENCRYPT, true)
      .Bool(CKA_VERIFY, true);
  return t;
}

AttributeTemplate DataObjectTemplate(std::string_view label, std::span<const uint8_t> value) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_DATA)
      .Text(CKA_LABEL, label)
      .Bytes(CKA_VALUE, value.data(), value.size())
      .Text(CKA_APPLICATION, kDataObjectApplication)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, true);
  return t;
}

AttributeTemplate KeySearchTemplate(std::string_view label, int kind) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, kind == KeyKindSecret ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Text(CKA_LABEL, label);
  return t;
}

AttributeTemplate KeyListTemplate(bool privateKeys) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, privateKeys ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true);
  return t;
}

AttributeTemplate DataSearchTemplate(std::string_view label) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_DATA).Text(CKA_LABEL, label);
  return t;
}

AttributeTemplate LabelSearchTemplate(std::string_view label) {
  AttributeTemplate t;
  t.Text(CKA_LABEL, label);
  return t;
}

std::string_view UserIdText(const char (&userId)[24]) {
  return std::string_view(userId, strnlen(userId, sizeof(userId)));
}

std::span<const uint8_t> WithoutLeadingZeros(std::span<const uint8_t> number) {
  size_t i = 0;
  while (i < number.size() && number[i] == 0) ++i;
  return number.subspan(i);
}
