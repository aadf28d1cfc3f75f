// The token engines' operations on a context. Each opens its own session on the
// selected slot and closes it (after logging out) before it returns.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"
#include "signature/token/pkcs11_engine.h"
#include "signature/token/token_session.h"

// Which attribute names a key's user identifier on the token.
enum class UserIdAttribute { Subject, Id };

// Which templates key generation and public-key objects use.
enum class TemplateStyle { Core, Isbc };

// Key pairs and public keys.
[[nodiscard]] int TokenCreateKeyPair(Pkcs11Engine& context, KeyHandle* secretKey, int bits,
                                     TemplateStyle style);
[[nodiscard]] int TokenStorePublicKey(Pkcs11Engine& context, const KeyMaterial* material,
                                      TemplateStyle style);
[[nodiscard]] int TokenExportPublicMaterial(Pkcs11Engine& context, KeyMaterial* material,
                                            const KeyHandle* key);
// Checks that the key of the material's serial is on the token and copies its user
// identifier into the handle. The secret form logs in; `kind` is the object looked for.
[[nodiscard]] int TokenLoadKey(Pkcs11Engine& context, const KeyMaterial* material,
                               KeyHandle* key, int kind, bool login, UserIdAttribute source);
[[nodiscard]] int DeleteTokenKey(Pkcs11Engine& context, uint32_t serial);

// Signatures, encryption, random bytes.
[[nodiscard]] int TokenSignDigestInfo(Pkcs11Engine& context, const uint8_t* digestInfo,
                                      int length, uint8_t* out, int outMax,
                                      const KeyHandle* key);
[[nodiscard]] int TokenVerifyDigestInfo(Pkcs11Engine& context, const uint8_t* signature,
                                        int signatureLength, const uint8_t* digestInfo,
                                        int length, const KeyHandle* key);
[[nodiscard]] int TokenPublicEncrypt(Pkcs11Engine& context, const uint8_t* in, int length,
                                     uint8_t* out, int outMax, const KeyHandle* key);
[[nodiscard]] int TokenPrivateDecrypt(Pkcs11Engine& context, const uint8_t* in, int length,
                                      uint8_t* out, int outMax, const KeyHandle* key);
[[nodiscard]] int TokenRandomBytes(Pkcs11Engine& context, uint8_t* buffer, int count);

// Key lists and token names.
[[nodiscard]] int ListTokenKeyObjects(Pkcs11Engine& context, KeyHandle* entries,
                                      int maxEntries, bool privateKeys, UserIdAttribute source);
[[nodiscard]] int GetTokenName(Pkcs11Engine& context, int index, char* out, int outLength);

// Data objects.
[[nodiscard]] int ReadDataObject(Pkcs11Engine& context, const char* label, uint8_t* out,
                                 int outLength);
[[nodiscard]] int WriteDataObject(Pkcs11Engine& context, const char* label,
                                  const uint8_t* data, int length);
[[nodiscard]] int DeleteDataObject(Pkcs11Engine& context, const char* label);

// PIN state.
[[nodiscard]] int GetPinRetriesByFeature(Pkcs11Engine& context, int* maxTries);
[[nodiscard]] int IsPinFinalTry(Pkcs11Engine& context);
[[nodiscard]] int IsPinLocked(Pkcs11Engine& context);

// The control entry of the core (commands 2 to 20).
[[nodiscard]] int Pkcs11Control(Pkcs11Engine& context, int command, va_list args);
// CmdListSecretKeys or CmdListPublicKeys on the command's arguments (entries, their
// number), each key's user identifier read from `source`.
[[nodiscard]] int ListTokenKeysCommand(Pkcs11Engine& context, int command, va_list args,
                                       UserIdAttribute source);
