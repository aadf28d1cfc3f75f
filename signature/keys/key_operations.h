// The library's key operations: opening public and secret keys from document texts,
// files, bare bodies or an engine's own store; exporting keys as documents; keeping
// the key files ("secret.key", "Public.iks", the public-key store "pubkeys.key");
// generating key pairs from a serial and identifier or from a key card; key-card files
// and key sizes.
//
// Every function makes the engine entry checks first and returns 0 (or a positive
// length or count) or a negative ERR_* code. `KeyHandle` outputs are zeroed before the
// checks, and zeroed again when the call fails. Texts with a negative length are
// NUL-terminated.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"

// How a worker hands over an opened key.
enum KeyOpenMode : int {
  KeyOpenIntoHandle = 0,  // loaded into the caller's handle
  KeyStoreInEngine = 1,   // put into the engine's own store
};

// How much of a key file the readers look at: documents beyond (or cut by) the window
// are not seen.
inline constexpr int kPublicKeyFileWindow = 8192;
inline constexpr int kSecretKeyFileWindow = 4096;
inline constexpr int kKeyCardFileWindow = 1024;
inline constexpr int kKeyParamsFileWindow = 256;
inline constexpr int kKeyCardCapacity = 512;
// Big enough for any "NS" or "NM" document of a 2048-bit key.
inline constexpr int kKeyDocumentCapacity = 4096;

// --- Opening public keys ------------------------------------------------------------
// The first "NS" document with owner serial `serial` (0: the first "NS" document),
// checked against `certifier`'s certification when one is given.
[[nodiscard]] int OpenPublicKey(int engine, const char* text, int length, uint32_t serial,
                                KeyHandle* out, KeyHandle* certifier);
[[nodiscard]] int OpenPublicKeyFromFile(int engine, const char* path, uint32_t serial,
                                        KeyHandle* out, KeyHandle* certifier);
[[nodiscard]] int StorePublicKeyOnEngine(int engine, const char* text, int length, uint32_t serial,
                                         KeyHandle* certifier);
[[nodiscard]] int StorePublicKeyFileOnEngine(int engine, const char* path, uint32_t serial,
                                             KeyHandle* certifier);
[[nodiscard]] int OpenPublicKeyEx(int engine, const char* text, int length, uint32_t serial,
                                  KeyHandle* out, KeyHandle* certifier, int mode);
[[nodiscard]] int OpenPublicKeyFromFileEx(int engine, const char* path, uint32_t serial,
                                          KeyHandle* out, KeyHandle* certifier, int mode);
// A bare "NS" body; the handle's identifier comes from the body's user-identifier packet.
[[nodiscard]] int OpenPublicKeyFromBody(int engine, const char* body, int length, KeyHandle* out);
// A key the engine holds itself (tokens).
[[nodiscard]] int OpenPublicKeyBySerial(int engine, uint32_t serial, KeyHandle* out);

// --- Opening secret keys ------------------------------------------------------------
// The first document of the text must be "NM"; its secret numbers are opened with the
// code phrase (ERR_WRONG_PHRASE for another one).
[[nodiscard]] int OpenSecretKey(int engine, const char* text, int length, const char* phrase,
                                KeyHandle* out);
[[nodiscard]] int OpenSecretKeyFromFile(int engine, const char* path, const char* phrase,
                                        KeyHandle* out);
[[nodiscard]] int StoreSecretKeyOnEngine(int engine, const char* text, int length,
                                         const char* phrase);
[[nodiscard]] int StoreSecretKeyFileOnEngine(int engine, const char* path, const char* phrase);
[[nodiscard]] int OpenSecretKeyEx(int engine, const char* text, int length, const char* phrase,
                                  KeyHandle* out, int mode);
[[nodiscard]] int OpenSecretKeyFromFileEx(int engine, const char* path, const char* phrase,
                                          KeyHandle* out, int mode);
[[nodiscard]] int OpenSecretKeyFromBody(int engine, const char* body, int length,
                                        const char* phrase, KeyHandle* out);
[[nodiscard]] int OpenSecretKeyBySerial(int engine, uint32_t serial, KeyHandle* out);

// --- Exporting and storing ----------------------------------------------------------
// The "NS" document of the public key, certified by `signer` when one is given (a
// handle of kind 0 counts as none). Returns its length.
[[nodiscard]] int ExportPublicKey(char* output, int capacity, KeyHandle* publicKey,
                                  KeyHandle* signer);
// Puts the key's "NS" document into the store file: a document with the same owner
// serial among the first 8192 bytes is replaced (the last such one), otherwise the
// document is added at the end; each document is followed by CR LF. The file is
// rewritten through a temporary file, so a failure leaves it as it was. Returns the
// bytes written (the document and CR LF when added, the whole file when replaced).
[[nodiscard]] int StorePublicKeyToFile(const char* path, KeyHandle* publicKey, KeyHandle* signer);
// The "NM" document of the secret key, protected by the code phrase (none when it is
// null or empty). Returns its length; the output is wiped when the export fails.
[[nodiscard]] int ExportSecretKey(char* output, int capacity, const char* phrase,
                                  KeyHandle* secretKey);
// Writes the "NM" document and CR LF as the whole file, created 0600 through a
// temporary file. Returns the bytes written.
[[nodiscard]] int StoreSecretKeyToFile(const char* path, const char* phrase, KeyHandle* secretKey);

// --- Generating ---------------------------------------------------------------------
// The identifier is cut to 20 characters.
[[nodiscard]] int GenerateKeyPair(int engine, uint32_t serial, const char* userId,
                                  KeyHandle* secretKey, KeyHandle* publicKey, int bits);
[[nodiscard]] int GenerateKeyPairFromCard(int engine, const char* card, int length,
                                          KeyHandle* secretKey, KeyHandle* publicKey, int bits);
[[nodiscard]] int GenerateKeyPairFromCardFile(int engine, const char* path, KeyHandle* secretKey,
                                              KeyHandle* publicKey, int bits);

// --- Key cards and sizes ------------------------------------------------------------
// The key card's length, 0 when it does not fit.
[[nodiscard]] int MakeKeyCard(char* output, int capacity, const char* userId, uint32_t serial);
// Writes the key card (without line end) as the whole file. The bytes written, 0 when
// the card does not fit in 512 characters (no file written), or a code.
[[nodiscard]] int StoreKeyCardToFile(const char* path, const char* userId, uint32_t serial);
// Reads a key-card file's serial and identifier (at least 21 characters of room).
[[nodiscard]] int ReadKeyParamsFile(const char* path, uint32_t* serial, char* userId);
// The modulus size rounded up to a multiple of 8 bits.
[[nodiscard]] int GetKeyBits(KeyHandle* key);
