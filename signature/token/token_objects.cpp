#include "signature/token/token_objects.h"

#include <cstring>
#include <vector>

#include "signature/token/token_templates.h"

bool FindOneObject(TokenSession& session, AttributeTemplate& search, CK_OBJECT_HANDLE* object) {
  CK_FUNCTION_LIST* f = session.functions();
  if (f->C_FindObjectsInit(session.handle(), search.data(), search.size()) != CKR_OK) {
    return false;
  }
  CK_ULONG found = 0;
  CK_RV rv = f->C_FindObjects(session.handle(), object, 1, &found);
  f->C_FindObjectsFinal(session.handle());
  return rv == CKR_OK && found == 1;
}

int FindTokenKey(TokenSession& session, uint32_t serial, int kind, CK_OBJECT_HANDLE* object) {
  AttributeTemplate search = KeySearchTemplate(FormatTokenKeyLabel(serial), kind);
  CK_FUNCTION_LIST* f = session.functions();
  if (f->C_FindObjectsInit(session.handle(), search.data(), search.size()) != CKR_OK) return -1;
  CK_ULONG found = 0;
  CK_RV rv = f->C_FindObjects(session.handle(), object, 1, &found);
  f->C_FindObjectsFinal(session.handle());
  return rv == CKR_OK && found == 1 ? 0 : -2;
}

int DestroyObjectsByLabel(TokenSession& session, std::string_view label) {
  CK_FUNCTION_LIST* f = session.functions();
  for (;;) {
    AttributeTemplate search = LabelSearchTemplate(label);
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    if (!FindOneObject(session, search, &object)) return 0;
    if (f->C_DestroyObject(session.handle(), object) != CKR_OK) return -1;
  }
}

int ReadTokenUserId(TokenSession& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                    char (&userId)[24]) {
  uint8_t buffer[256] = {};
  CK_ATTRIBUTE attribute = {type, buffer, 254};
  if (session.functions()->C_GetAttributeValue(session.handle(), object, &attribute, 1) !=
          CKR_OK ||
      attribute.ulValueLen == 0 || attribute.ulValueLen > 254) {
    return ERR_FILE_READ;
  }
  size_t length = std::min<size_t>(attribute.ulValueLen, sizeof(userId) - 1);
  std::memcpy(userId, buffer, length);
  userId[length] = '\0';
  return 0;
}

int ReadPublicKeyNumbers(TokenSession& session, CK_OBJECT_HANDLE object, KeyMaterial* material) {
  uint8_t n[kMaxModulusBytes] = {};
  uint8_t e[kMaxModulusBytes] = {};
  CK_ULONG bits = 0;
  CK_ATTRIBUTE attributes[] = {
      {CKA_MODULUS, n, sizeof(n)},
      {CKA_PUBLIC_EXPONENT, e, sizeof(e)},
      {CKA_MODULUS_BITS, &bits, sizeof(bits)},
  };
  if (session.functions()->C_GetAttributeValue(session.handle(), object, attributes, 3) !=
      CKR_OK) {
    return ERR_FILE_READ;
  }
  const CK_ULONG nLength = attributes[0].ulValueLen;
  const CK_ULONG eLength = attributes[1].ulValueLen;
  if (nLength > sizeof(n) || eLength > sizeof(e) || bits > kMaxModulusBits) return ERR_FILE_READ;
  material->bits = static_cast<int16_t>(bits);
  std::memset(material->n, 0, sizeof(material->n));
  std::memset(material->e, 0, sizeof(material->e));
  std::memcpy(material->n + sizeof(material->n) - nLength, n, nLength);
  std::memcpy(material->e + sizeof(material->e) - eLength, e, eLength);
  return 0;
}

int ReadModulusLength(TokenSession& session, CK_OBJECT_HANDLE object) {
  CK_ATTRIBUTE attribute = {CKA_MODULUS, nullptr, 0};
  if (session.functions()->C_GetAttributeValue(session.handle(), object, &attribute, 1) !=
          CKR_OK ||
      attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
      attribute.ulValueLen > kMaxModulusBytes) {
    return -1;
  }
  return static_cast<int>(attribute.ulValueLen);
}

void TrimTrailingBlanks(const CK_UTF8CHAR* field, size_t size, char* out) {
  size_t length = size;
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\t' ||
                        field[length - 1] == '\0')) {
    --length;
  }
  std::memcpy(out, field, length);
  out[length] = '\0';
}
