// Reading the armoured body of a key document into key material.
#pragma once

#include "signature/codec/key_ring.h"
#include "signature/frame/library.h"
#include "signature/keys/key_document.h"

// Decodes the body into `packets` (2048 bytes) and reads its packets into `out`,
// opening a protected secret part with `phrase`. The identifier output and the key
// position are optional. ERR_BAD_DOCUMENT when the body holds no key packet; on any
// failure the material is wiped.
[[nodiscard]] int ReadKeyBody(const char* body, int length, const char* phrase, KeyMaterial* out,
                              char* userId, int userIdSize, KeyPosition* position,
                              OwnedBuffer& packets);

// Copies at most the 20 characters a document carries, zero-filling the field.
void CopyDocumentUserId(char* to, int toSize, const char* from);

// The envelope of a key's own document: version 1, `type` ("NS" or "NM"), the key's
// identifier and serial as owner, no signer, the armoured body and its binary length.
[[nodiscard]] KeyDocumentInfo KeyOwnerDocumentInfo(const char* type, const KeyMaterial* material,
                                                   const char* body, int bodyLength,
                                                   int binaryLength);
