// The CryptoAPI functions the library and the application call, written for this
// platform under their Windows names and on OpenSSL. Provider contexts, keys and hashes
// are opaque handles; the functions return a BOOL (non-zero on success) and leave the
// reason for a failure in CryptLastError().
//
// Key blobs, signatures and ciphertexts have the Windows layouts and byte orders: the
// numbers of a blob, a signature and a ciphertext are little-endian. Named key
// containers are kept in memory for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using BOOL = int;
using BYTE = uint8_t;
using DWORD = uint32_t;
using LPCSTR = const char*;
using ALG_ID = uint32_t;

struct CryptProviderContext;
using HCRYPTPROV = CryptProviderContext*;
struct CryptKeyObject;
using HCRYPTKEY = CryptKeyObject*;
struct CryptHashObject;
using HCRYPTHASH = CryptHashObject*;

// Provider types.
inline constexpr DWORD PROV_RSA_FULL = 1;

// CryptAcquireContext flags.
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
inline constexpr DWORD CRYPT_SILENT = 0x00000040;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

// CryptGenKey and CryptImportKey flag: the private key may leave as a PRIVATEKEYBLOB.
inline constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;

// Algorithms, key specs and hash parameters.
inline constexpr ALG_ID CALG_MD5 = 0x00008003;
inline constexpr ALG_ID CALG_RSA_SIGN = 0x00002400;
inline constexpr ALG_ID CALG_RSA_KEYX = 0x0000A400;
inline constexpr DWORD AT_KEYEXCHANGE = 1;
inline constexpr DWORD AT_SIGNATURE = 2;
inline constexpr DWORD HP_HASHVAL = 0x0002;
inline constexpr DWORD kMd5HashLength = 16;

// Key blobs: a BLOBHEADER (type, version, reserved, algorithm: 8 bytes) and an
// RSAPUBKEY (magic, bit length, public exponent: 12 bytes), all little-endian, then the
// numbers, little-endian: the modulus (bitlen/8 bytes) for a public key; the modulus,
// prime1, prime2, exponent1, exponent2 (bitlen/16 bytes each), coefficient (bitlen/16)
// and private exponent (bitlen/8) for a private key.
inline constexpr BYTE PUBLICKEYBLOB = 0x06;
inline constexpr BYTE PRIVATEKEYBLOB = 0x07;
inline constexpr BYTE CUR_BLOB_VERSION = 0x02;
inline constexpr DWORD RSA1_MAGIC = 0x31415352;  // "RSA1": public key
inline constexpr DWORD RSA2_MAGIC = 0x32415352;  // "RSA2": private key
inline constexpr size_t kBlobHeaderLength = 8;
inline constexpr size_t kRsaPubKeyLength = 12;
inline constexpr size_t kRsaBlobNumbersOffset = kBlobHeaderLength + kRsaPubKeyLength;

// Failure reasons (the Windows values).
inline constexpr DWORD CRYPT_OK = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD NTE_BAD_UID = 0x80090001;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002;
inline constexpr DWORD NTE_BAD_KEY = 0x80090003;
inline constexpr DWORD NTE_BAD_LEN = 0x80090004;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005;
inline constexpr DWORD NTE_BAD_SIGNATURE = 0x80090006;
inline constexpr DWORD NTE_BAD_VER = 0x80090007;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000A;
inline constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000B;
inline constexpr DWORD NTE_NO_KEY = 0x8009000D;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000E;
inline constexpr DWORD NTE_EXISTS = 0x8009000F;
inline constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
inline constexpr DWORD NTE_FAIL = 0x80090020;

// Opens a provider context of PROV_RSA_FULL on the default provider (a null or empty
// provider name):
// - CRYPT_VERIFYCONTEXT (optionally with CRYPT_SILENT) and no container: a context
//   whose imported keys belong to it alone;
// - a container name and no flags: opens that container (NTE_BAD_KEYSET when missing);
// - a container name and CRYPT_NEWKEYSET: creates it (NTE_EXISTS when it exists);
// - a container name and CRYPT_DELETEKEYSET: deletes it and its keys (NTE_BAD_KEYSET
//   when missing); *provider is left null.
[[nodiscard]] BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                                        DWORD providerType, DWORD flags);

// Closes a context; `flags` must be 0. A handle that is not open is refused.
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

// Fills `buffer` with `length` bytes from the system's cryptographic generator.
[[nodiscard]] BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);

// Imports a PUBLICKEYBLOB or PRIVATEKEYBLOB of CALG_RSA_KEYX or CALG_RSA_SIGN (no
// wrapping key; flags 0 or CRYPT_EXPORTABLE). A private key goes into the context's
// container as its exchange (CALG_RSA_KEYX) or signature (CALG_RSA_SIGN) key pair.
[[nodiscard]] BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength,
                                  HCRYPTKEY wrappingKey, DWORD flags, HCRYPTKEY* key);

// Generates an RSA key pair with public exponent 65537 for CALG_RSA_KEYX or
// CALG_RSA_SIGN and puts it into the context's container like an imported private key.
// The upper 16 bits of `flags` give the modulus size in bits (0: 1024), a multiple of 16
// from 512 to 16384 (otherwise ERROR_INVALID_PARAMETER); the lower bits may hold
// CRYPT_EXPORTABLE only.
[[nodiscard]] BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);

// Writes the key as a PUBLICKEYBLOB (any key) or a PRIVATEKEYBLOB (a private key made
// or imported with CRYPT_EXPORTABLE, otherwise NTE_BAD_KEY_STATE), in the clear: no
// wrapping key, flags 0. A null `data` asks for the length; a smaller *dataLength gives
// ERROR_MORE_DATA with the length needed. A PRIVATEKEYBLOB holds the key in the clear:
// the caller wipes it.
[[nodiscard]] BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType, DWORD flags,
                                  BYTE* data, DWORD* dataLength);
BOOL CryptDestroyKey(HCRYPTKEY key);

// CALG_MD5 hash objects whose value is set with HP_HASHVAL (16 bytes). A hash whose
// value was never set holds the MD5 value of no data.
[[nodiscard]] BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                                   HCRYPTHASH* hash);
[[nodiscard]] BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD parameter, const BYTE* data, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// PKCS#1 v1.5 signature over the hash's MD5 DigestInfo with the container's key of
// `keySpec`, written little-endian (bitlen/8 bytes). A null `signature` asks for the
// length; a smaller capacity gives ERROR_MORE_DATA with the length needed.
[[nodiscard]] BOOL CryptSignHashA(HCRYPTHASH hash, DWORD keySpec, LPCSTR description, DWORD flags,
                                  BYTE* signature, DWORD* signatureLength);
// Checks a little-endian signature of exactly bitlen/8 bytes (NTE_BAD_SIGNATURE).
[[nodiscard]] BOOL CryptVerifySignatureA(HCRYPTHASH hash, const BYTE* signature, DWORD signatureLength,
                                         HCRYPTKEY key, LPCSTR description, DWORD flags);

// PKCS#1 v1.5 encryption in place: *dataLength bytes in (at most bitlen/8 - 11), the
// little-endian ciphertext of bitlen/8 bytes out when `bufferLength` holds it.
[[nodiscard]] BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                                DWORD* dataLength, DWORD bufferLength);
// Decryption in place of a little-endian ciphertext of exactly bitlen/8 bytes; the
// plaintext goes to the start of `data` and its length to *dataLength.
[[nodiscard]] BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                                DWORD* dataLength);

// The reason for this thread's last failure, CRYPT_OK after a success.
DWORD CryptLastError();

// The calls a test can make fail.
enum class CapiCall {
  AcquireContext,
  GenRandom,
  ReleaseContext,
  ImportKey,
  GenKey,
  ExportKey,
  DestroyKey,
  CreateHash,
  SetHashParam,
  DestroyHash,
  SignHash,
  VerifySignature,
  Encrypt,
  Decrypt,
};

// Consulted at the start of every call; returning true makes that call fail with
// NTE_FAIL. nullptr removes the hook. Returns the previous hook.
using CapiFailureHook = bool (*)(CapiCall call);
CapiFailureHook SetCapiFailureHookForTesting(CapiFailureHook hook);

// The names of the key containers that exist now, sorted.
std::vector<std::string> CapiContainerNamesForTesting();
