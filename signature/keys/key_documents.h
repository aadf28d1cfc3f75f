// Public ("NS") and secret ("NM") key documents: finding and opening them in texts,
// and building them from key material.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"

// The key of a bare "NS" body (armour without envelope); the material's userId comes
// from the body's user-identifier packet. 0 or a code; ERR_BAD_DOCUMENT when the body
// holds no key packet.
[[nodiscard]] int ParsePublicKeyBody(const char* body, int length, KeyMaterial* out);

// The same for a bare "NM" body, its secret numbers opened with the code phrase.
[[nodiscard]] int ParseSecretKeyBody(const char* body, int length, const char* phrase,
                                     KeyMaterial* out);

// The first "NS" document of the text whose owner serial is `serial` (0: the first "NS"
// document). With a certifying key its certification is checked on `certifierEngine`.
// The material's userId is the owner identifier of line 2. ERR_KEY_NOT_FOUND when the
// walk ends (end of text or a malformed document) without a match; ERR_DECODE,
// ERR_BAD_DOCUMENT (no key packet), ERR_BAD_SIGNATURE or the codec's code otherwise.
// A negative length takes the text as NUL-terminated.
[[nodiscard]] int FindPublicKeyDocument(const char* text, int length, uint32_t serial,
                                        KeyMaterial* out, KeyHandle* certifier,
                                        CryptoEngine* certifierEngine);

// The first document of the text, which must be "NM" (ERR_WRONG_DOC_TYPE; also for a
// text without a document), opened with the code phrase. The material's userId is the
// owner identifier of line 2. On failure the material is wiped.
[[nodiscard]] int ParseSecretKeyDocument(const char* text, int length, const char* phrase,
                                         KeyMaterial* out);

// An "NS" document of the public material, certified by `signer` on `signerEngine`
// (class 16, MD5) when a signer is given. Returns the document length or a code.
[[nodiscard]] int MakePublicKeyDocument(char* output, int capacity, const KeyMaterial* material,
                                        KeyHandle* signer, CryptoEngine* signerEngine);

// An "NM" document of the secret material, its secret part protected by the code phrase
// (none for a null or empty phrase) with the given IV. Returns the length or a code.
[[nodiscard]] int MakeSecretKeyDocument(char* output, int capacity, const char* phrase,
                                        const KeyMaterial* material, const uint8_t* iv,
                                        int ivLength);
