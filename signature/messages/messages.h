// Data signatures and encryption for the network's payment messages: detached
// signatures over texts, "SM" signed-message documents, texts carrying an inline
// signature block, RSA encryption as hex text, and hybrid messages (an IDEA key sent
// under RSA, the data under IDEA in CFB mode, all in radix-64 armour).
//
// Every function makes the engine entry checks on the handle it is given first (a null
// handle is ERR_BAD_ARGUMENT). A negative text length means a NUL-terminated text.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"

// --- Default hash -------------------------------------------------------------------
// The hash type of SignText and MakeSignedMessage: 1 MD5 (the initial value) or 2
// SHA-256. Another type is ERR_BAD_ALGORITHM and leaves the setting as it was.
[[nodiscard]] int SetSignatureHash(int hashType);

// --- Detached signatures ------------------------------------------------------------
// The armour of a class-1 signature over the text's bytes. Returns its length, 0 when
// the output is null or the capacity is 0 or less, or a code.
[[nodiscard]] int SignText(const char* text, int length, char* output, int capacity,
                           KeyHandle* secretKey);
[[nodiscard]] int SignTextEx(const char* text, int length, char* output, int capacity,
                             KeyHandle* secretKey, int hashType);
// 0 when the signature text is a valid signature of the text by the key.
[[nodiscard]] int VerifyTextSignature(const char* text, int length, const char* signature,
                                      int signatureLength, KeyHandle* publicKey);

// --- "SM" signed-message documents --------------------------------------------------
// The text as the body of an "SM" document, owner = the signing key, signed. Returns
// the document's length or a code; an empty text is ERR_BAD_ARGUMENT (the document
// could not be read back).
[[nodiscard]] int MakeSignedMessage(const char* text, int length, char* output, int capacity,
                                    KeyHandle* secretKey);
[[nodiscard]] int MakeSignedMessageEx(const char* text, int length, char* output, int capacity,
                                      KeyHandle* secretKey, int hashType);
// Reads the first document, which must be "SM" (ERR_WRONG_DOC_TYPE), and checks its
// signature. On success the outputs (each may be null) point to the message text inside
// the caller's document and give its length.
[[nodiscard]] int VerifySignedMessage(const char* document, int length, const char** text,
                                      int* textLength, KeyHandle* publicKey);

// --- Inline-signed texts ------------------------------------------------------------
// Opens the public key of the signer `serial` into `key`: 0 when the handle is open,
// otherwise a code that the caller passes on.
using PublicKeyLookup = int (*)(uint32_t serial, KeyHandle* key, void* argument,
                                int integerArgument);

// Checks a text followed by "BEGIN SIGNATURE", armour, "END SIGNATURE". The signature
// covers the text normalised (runs of blanks and TABs one blank, runs of line ends one
// LF, no leading or trailing white space). The signer's key comes from the lookup and
// is closed again; the signer serial is stored (when asked for) once it is known.
// ERR_BAD_DOCUMENT without the two lines, ERR_NO_SIGNER for a signer serial of 0.
[[nodiscard]] int VerifyInlineSignedText(const char* text, int length, PublicKeyLookup lookup,
                                         void* argument, int integerArgument,
                                         uint32_t* signerSerial);
// The same with a given key. On success `signedText` (when not null) receives the
// normalised signed text, NUL-terminated, in a block the caller frees with LibFree, and
// `signedLength` its length.
[[nodiscard]] int VerifyInlineSignedTextWithKey(const char* text, int length, char** signedText,
                                                int* signedLength, KeyHandle* publicKey);

// --- RSA as hex text ----------------------------------------------------------------
// PKCS#1 v1.5 encryption of the data as lower-case hex digits (leading zero bytes of
// the block left out) and a NUL. Returns the digit count; ERR_BAD_ARGUMENT when the
// digits and their NUL do not fit. A length of 0 stores an empty string.
[[nodiscard]] int PublicEncryptHex(const uint8_t* data, int length, char* output, int capacity,
                                   KeyHandle* publicKey);
// Decrypts hex digits (either case; an odd count, more than 512 or another character is
// ERR_BAD_DOCUMENT). The plaintext is NUL-terminated in the output: at most
// capacity - 1 bytes of it are kept, and the result is the count kept.
[[nodiscard]] int PrivateDecryptHex(const char* hex, int length, uint8_t* output, int capacity,
                                    KeyHandle* secretKey);

// --- Hybrid messages ----------------------------------------------------------------
// Enciphers the data under a fresh 16-byte IDEA key sent under the public key, and
// writes the armoured message and a NUL. A negative length enciphers the text with its
// terminator. Returns the armour's length; ERR_NO_MEMORY when it does not fit, and
// ERR_ENCRYPT_FAILED when the engine gives no 16 random bytes.
[[nodiscard]] int HybridEncrypt(const uint8_t* data, int length, char* output, int capacity,
                                KeyHandle* publicKey);
// Restores the data of an armoured hybrid message into the output (no NUL added).
// Returns the data length; ERR_DECODE for bad armour or a field that runs past the
// message, ERR_BAD_ALGORITHM for a version other than 1, ERR_DECRYPT_FAILED when the
// RSA block does not hold exactly 16 key bytes, ERR_NO_MEMORY when the data exceeds the
// capacity.
[[nodiscard]] int HybridDecrypt(const char* armour, int length, uint8_t* output, int capacity,
                                KeyHandle* secretKey);
