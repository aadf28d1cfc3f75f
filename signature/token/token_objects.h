// Finding, reading and destroying token objects inside an open session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signature/frame/library.h"
#include "signature/token/attribute_template.h"
#include "signature/token/token_session.h"

// The one object that matches; false on any failure or when none matches.
[[nodiscard]] bool FindOneObject(TokenSession& session, AttributeTemplate& search,
                                 CK_OBJECT_HANDLE* object);

// The key object of a serial: the private key for kind 1, else the public key.
// 0; -1 the search cannot start; -2 not exactly one object found.
[[nodiscard]] int FindTokenKey(TokenSession& session, uint32_t serial, int kind,
                               CK_OBJECT_HANDLE* object);

// Destroys every object carrying the label: 0, or -1 when a destroy is refused.
int DestroyObjectsByLabel(TokenSession& session, std::string_view label);

// Copies a text attribute (CKA_SUBJECT or CKA_ID) into a 24-byte user identifier:
// at most 23 bytes, terminated. 0, or ERR_FILE_READ when unreadable or empty.
[[nodiscard]] int ReadTokenUserId(TokenSession& session, CK_OBJECT_HANDLE object,
                                  CK_ATTRIBUTE_TYPE type, char (&userId)[24]);

// CKA_MODULUS, CKA_PUBLIC_EXPONENT and CKA_MODULUS_BITS into the material (numbers
// right-aligned in their 256-byte fields). 0 or ERR_FILE_READ.
[[nodiscard]] int ReadPublicKeyNumbers(TokenSession& session, CK_OBJECT_HANDLE object,
                                       KeyMaterial* material);

// The length of the key's modulus in bytes, or a negative value when unreadable.
[[nodiscard]] int ReadModulusLength(TokenSession& session, CK_OBJECT_HANDLE object);

// Cuts blanks and tabs from the end of a fixed field of `size` bytes that need not be
// terminated, into `out` (size + 1 bytes), terminated.
void TrimTrailingBlanks(const CK_UTF8CHAR* field, size_t size, char* out);
