#include <cstring>

#include "signature/token/token_objects.h"
#include "signature/token/token_operations.h"
#include "signature/token/token_templates.h"

namespace {

// 0 or the library's code.
int GenerateTokenKeyPair(Pkcs11Engine& context, const KeyHandle* secretKey, int bits,
                         TemplateStyle style) {
  const std::string label = FormatTokenKeyLabel(secretKey->serial);
  const std::string_view userId = UserIdText(secretKey->userId);
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  // A new pair replaces whatever carried its label; a label that could not be cleared
  // never gets a second pair.
  if (int cleared = DestroyObjectsByLabel(session, label); cleared != 0) return cleared;
  KeyPairTemplates t = style == TemplateStyle::Isbc
                           ? IsbcKeyPairTemplates(label, userId, bits)
                           : CoreKeyPairTemplates(label, userId, bits, context.variant);
  CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  CK_RV rv = context.functions->C_GenerateKeyPair(
      session.handle(), &mechanism, t.publicKey.data(), t.publicKey.size(), t.privateKey.data(),
      t.privateKey.size(), &publicKey, &privateKey);
  return rv == CKR_OK ? 0 : ERR_KEYGEN_FAILED;
}

}  // namespace

int TokenCreateKeyPair(Pkcs11Engine& context, KeyHandle* secretKey, int bits,
                       TemplateStyle style) {
  if (bits != 1024 && bits != 2048) return ERR_BAD_LENGTH;
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (!secretKey) return ERR_BAD_ARGUMENT;
  return GenerateTokenKeyPair(context, secretKey, bits, style);
}

int TokenStorePublicKey(Pkcs11Engine& context, const KeyMaterial* material,
                        TemplateStyle style) {
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (!material) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  std::span<const uint8_t> n = WithoutLeadingZeros(material->n);
  std::span<const uint8_t> e = WithoutLeadingZeros(material->e);
  // Engine 6 keeps no object for a 512-bit key and reports success.
  if (style == TemplateStyle::Isbc && n.size() == 64) return 0;

  const std::string label = FormatTokenKeyLabel(material->serial);
  const std::string_view userId = UserIdText(material->userId);
  // One label names one public key: the old objects go first, and nothing is created
  // while they may still be there.
  if (int cleared = DestroyObjectsByLabel(session, label); cleared != 0) return cleared;
  AttributeTemplate object = style == TemplateStyle::Isbc
                                 ? IsbcPublicKeyObject(label, userId, n, e)
                                 : CorePublicKeyObject(label, userId, n, e, context.variant);
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  if (context.functions->C_CreateObject(session.handle(), object.data(), object.size(),
                                        &handle) != CKR_OK) {
    return ERR_FILE_WRITE;
  }
  return 0;
}

int TokenExportPublicMaterial(Pkcs11Engine& context, KeyMaterial* material,
                              const KeyHandle* key) {
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (!material || !key) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, key->serial, KeyKindPublic, &object) != 0) return ERR_FILE_READ;
  return ReadPublicKeyNumbers(session, object, material);
}

int TokenLoadKey(Pkcs11Engine& context, const KeyMaterial* material, KeyHandle* key, int kind,
                 bool login, UserIdAttribute source) {
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  if (!material || !key) return ERR_BAD_ARGUMENT;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (login && !session.Login()) return ERR_WRONG_PHRASE;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (FindTokenKey(session, material->serial, kind, &object) != 0) return ERR_FILE_READ;
  return ReadTokenUserId(session, object, source == UserIdAttribute::Id ? CKA_ID : CKA_SUBJECT,
                         key->userId);
}

int DeleteTokenKey(Pkcs11Engine& context, uint32_t serial) {
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  if (!session.Login()) return ERR_WRONG_PHRASE;
  // A refused destroy answers -1, as the command always has; a failed search is told
  // apart, since then nothing was tried.
  const int result = DestroyObjectsByLabel(session, FormatTokenKeyLabel(serial));
  return result == ERR_FILE_WRITE ? -1 : result;
}
