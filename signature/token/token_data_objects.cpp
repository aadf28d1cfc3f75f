#include <cstring>

#include "signature/token/token_objects.h"
#include "signature/token/token_operations.h"
#include "signature/token/token_templates.h"

int ReadDataObject(Pkcs11Engine& context, const char* label, uint8_t* out, int outLength) {
  if (!label) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  AttributeTemplate search = DataSearchTemplate(label);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  const int found = FindOneObject(session, search, &object);
  if (found < 0) return found;
  if (found == 0) return ERR_FILE_OPEN;
  CK_ATTRIBUTE value = {CKA_VALUE, nullptr, 0};
  CK_FUNCTION_LIST* f = context.functions;
  if (f->C_GetAttributeValue(session.handle(), object, &value, 1) != CKR_OK ||
      value.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return ERR_FILE_READ;
  }
  if (!out || outLength <= 0 || value.ulValueLen >= static_cast<CK_ULONG>(outLength)) {
    return ERR_NO_MEMORY;
  }
  value.pValue = out;
  // The second answer is believed only within the room the first one announced.
  const CK_ULONG room = value.ulValueLen;
  if (f->C_GetAttributeValue(session.handle(), object, &value, 1) != CKR_OK ||
      value.ulValueLen > room) {
    return ERR_FILE_READ;
  }
  return static_cast<int>(value.ulValueLen);
}

int WriteDataObject(Pkcs11Engine& context, const char* label, const uint8_t* data, int length) {
  if (!label || length < 0 || (!data && length > 0)) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  std::span<const uint8_t> value(data, static_cast<size_t>(length));
  AttributeTemplate search = DataSearchTemplate(label);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  CK_FUNCTION_LIST* f = context.functions;
  // Without an answer to the search no second object of the label is made.
  const int found = FindOneObject(session, search, &object);
  if (found < 0) return found;
  if (found == 1) {
    AttributeTemplate update;
    update.Bytes(CKA_VALUE, value.data(), value.size());
    if (f->C_SetAttributeValue(session.handle(), object, update.data(), update.size()) != CKR_OK) {
      return ERR_FILE_WRITE;
    }
    return 0;
  }
  AttributeTemplate create = DataObjectTemplate(label, value);
  if (f->C_CreateObject(session.handle(), create.data(), create.size(), &object) != CKR_OK) {
    return ERR_FILE_CREATE;
  }
  return 0;
}

int DeleteDataObject(Pkcs11Engine& context, const char* label) {
  if (!label) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  AttributeTemplate search = DataSearchTemplate(label);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  const int found = FindOneObject(session, search, &object);
  if (found < 0) return found;
  if (found == 0) return ERR_FILE_OPEN;
  if (context.functions->C_DestroyObject(session.handle(), object) != CKR_OK) {
    return ERR_FILE_WRITE;
  }
  return 0;
}
