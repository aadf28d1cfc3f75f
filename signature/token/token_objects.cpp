#include "signature/token/token_objects.h"

#include <cstring>
#include <vector>

#include "signature/token/token_templates.h"

ObjectSearch::ObjectSearch(TokenSession& session, AttributeTemplate& search) : session_(session) {
  running_ = session.functions()->C_FindObjectsInit(session.handle(), search.data(),
                                                    search.size()) == CKR_OK;
  failed_ = !running_;
}

ObjectSearch::~ObjectSearch() {
  if (running_) (void)session_.functions()->C_FindObjectsFinal(session_.handle());
}

int ObjectSearch::Next(CK_OBJECT_HANDLE* object) {
  if (failed_) return ERR_FILE_READ;
  CK_ULONG found = 0;
  if (session_.functions()->C_FindObjects(session_.handle(), object, 1, &found) != CKR_OK ||
      found > 1) {
    failed_ = true;
    return ERR_FILE_READ;
  }
  return found == 1 ? 1 : 0;
}

int ObjectSearch::Finish() {
  if (running_) {
    running_ = false;
    if (session_.functions()->C_FindObjectsFinal(session_.handle()) != CKR_OK) failed_ = true;
  }
  return failed_ ? ERR_FILE_READ : 0;
}

int FindOneObject(TokenSession& session, AttributeTemplate& search, CK_OBJECT_HANDLE* object) {
  ObjectSearch objects(session, search);
  const int found = objects.Next(object);
  if (objects.Finish() != 0) return ERR_FILE_READ;
  return found;
}

int FindTokenKey(TokenSession& session, uint32_t serial, int kind, CK_OBJECT_HANDLE* object) {
  AttributeTemplate search = KeySearchTemplate(FormatTokenKeyLabel(serial), kind);
  return FindOneObject(session, search, object) == 1 ? 0 : ERR_FILE_READ;
}

int DestroyObjectsByLabel(TokenSession& session, std::string_view label) {
  // Every object is found first: a refused destroy must not stop the others (the other
  // half of a pair), and searching again after one would find it again.
  AttributeTemplate search = LabelSearchTemplate(label);
  std::vector<CK_OBJECT_HANDLE> objects;
  ObjectSearch found(session, search);
  for (;;) {
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    const int next = found.Next(&object);
    if (next < 0) return next;
    if (next == 0) break;
    objects.push_back(object);
  }
  if (int finished = found.Finish(); finished != 0) return finished;
  int result = 0;
  for (CK_OBJECT_HANDLE object : objects) {
    if (session.functions()->C_DestroyObject(session.handle(), object) != CKR_OK) {
      result = ERR_FILE_WRITE;
    }
  }
  return result;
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
