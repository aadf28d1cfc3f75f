// Finding, reading and destroying token objects inside an open session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signature/frame/library.h"
#include "signature/token/attribute_template.h"
#include "signature/token/token_session.h"

// One search of the token's objects (C_FindObjectsInit, C_FindObjects one object at a
// time, C_FindObjectsFinal). A failed call anywhere, the ending included, fails the whole
// search: an object that could not be read is never taken for no object.
class ObjectSearch {
 public:
  ObjectSearch(TokenSession& session, AttributeTemplate& search);
  // Ends a search still running; its answer no longer matters then.
  ~ObjectSearch();
  ObjectSearch(const ObjectSearch&) = delete;
  ObjectSearch& operator=(const ObjectSearch&) = delete;

  // 1 with the next object, 0 at the end, ERR_FILE_READ once the search failed.
  [[nodiscard]] int Next(CK_OBJECT_HANDLE* object);
  // Ends the search: 0, or ERR_FILE_READ when any call of it failed.
  [[nodiscard]] int Finish();

 private:
  TokenSession& session_;
  bool running_ = false;
  bool failed_ = false;
};

// The first object that matches: 1, 0 when none matches, ERR_FILE_READ when the search
// failed.
[[nodiscard]] int FindOneObject(TokenSession& session, AttributeTemplate& search,
                                CK_OBJECT_HANDLE* object);

// The key object of a serial: the private key for kind 1, else the public key.
// 0; ERR_FILE_READ when the search failed or found none.
[[nodiscard]] int FindTokenKey(TokenSession& session, uint32_t serial, int kind,
                               CK_OBJECT_HANDLE* object);

// Destroys every object carrying the label, each tried even when another is refused.
// 0; ERR_FILE_READ when they cannot be found (nothing destroyed); ERR_FILE_WRITE when a
// destroy was refused.
[[nodiscard]] int DestroyObjectsByLabel(TokenSession& session, std::string_view label);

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
