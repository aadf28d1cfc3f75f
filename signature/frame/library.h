// The key and signature library's frame: result codes, key handles, decoded key
// material, the engine table and its control entry, library start and end.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

// Every library function returns an int: zero or a positive value (a length, a count,
// a bit count) is success, a negative value one of these codes.
enum LibResult : int {
  LIB_OK = 0,
  ERR_BAD_ARGUMENT = -1,
  ERR_NO_MEMORY = -2,
  ERR_BAD_DOCUMENT = -3,
  ERR_STREAM_BOUNDS = -4,
  ERR_BAD_PACKET = -5,
  ERR_BAD_ALGORITHM = -6,
  ERR_BAD_LENGTH = -7,
  ERR_WRONG_PHRASE = -8,
  ERR_WRONG_DOC_TYPE = -9,
  ERR_DECODE = -10,
  ERR_ENCODE = -11,
  ERR_BAD_ENGINE = -12,
  ERR_ENGINE_NOT_READY = -13,
  ERR_NOT_SUPPORTED = -14,
  ERR_FILE_OPEN = -15,
  ERR_FILE_READ = -16,
  ERR_BAD_KEY = -17,
  ERR_SIGN_FAILED = -18,
  ERR_KEY_NOT_FOUND = -19,
  ERR_BAD_SIGNATURE = -20,
  ERR_FILE_CREATE = -21,
  ERR_FILE_WRITE = -22,
  ERR_BAD_KEY_CARD = -23,
  ERR_KEYGEN_FAILED = -24,
  ERR_ENCRYPT_FAILED = -25,
  ERR_DECRYPT_FAILED = -26,
  ERR_NO_SIGNER = -27,
};

enum KeyKind : int16_t {
  KeyKindNone = 0,
  KeyKindSecret = 1,
  KeyKindPublic = 2,
};

// One open key. Allocated by the caller, filled by the library, emptied by CloseKey.
struct KeyHandle {
  int16_t engine;
  int16_t kind;        // KeyKind; anything but 1 or 2 is not open
  uint32_t serial;
  char userId[24];     // NUL-terminated; documents carry at most 20 characters
  void* engineData;    // the engine's own key object; callers never touch it
  uint32_t flags;      // bit 0: a public key's marker matched
  uint32_t created;    // creation time of public keys opened from documents
};

inline constexpr uint32_t KeyFlagMarkerMatched = 1;
inline constexpr int kMaxUserIdLength = 20;

// A decoded RSA key as it travels between the document layer and an engine. Numbers
// are unsigned big-endian, right-aligned in their fields with leading zero bytes;
// p is the smaller prime and u = p^-1 mod q.
struct KeyMaterial {
  int16_t version;     // 3
  int16_t tag;         // 5 secret key, 6 public key
  int16_t bits;        // bit length of n
  uint32_t serial;
  char userId[24];
  uint32_t created;
  uint32_t marker;     // 16-bit check value of the user identifier; 0 in secret keys
  int16_t algorithm;   // 1 = RSA
  uint8_t n[256];
  uint8_t e[256];
  uint8_t d[256];
  uint8_t p[128];
  uint8_t q[128];
  uint8_t u[256];
};

inline constexpr int kMaxModulusBytes = 256;
inline constexpr int kMaxPrimeBytes = 128;
inline constexpr int kMaxModulusBits = 2048;

enum EngineId : int {
  RsarefEngine = 0,
  OpensslEngine = 1,
  EtTokenEngine = 2,
  CapiEngine = 3,
  ReservedEngine = 4,
  RtTokenEngine = 5,
  IsbcTokenEngine = 6,
};
inline constexpr int kEngineCount = 7;

enum EngineCommand : int {
  CmdIsReady = 0,
  CmdGetStatus = 1,
  CmdSetPin = 2,
  CmdSetModule = 3,
  CmdGetSlotCount = 4,
  CmdGetTokenName = 5,
  CmdSelectSlot = 6,
  CmdListSecretKeys = 7,
  CmdListPublicKeys = 8,
  CmdWritePem = 9,
  CmdReadPem = 10,
  CmdGetKeyBits = 11,
  CmdUnused12 = 12,
  CmdDeleteKey = 13,
  CmdReinitToken = 14,
  CmdReadDataObject = 15,
  CmdWriteDataObject = 16,
  CmdDeleteDataObject = 17,
  CmdGetPinRetries = 18,
  CmdIsPinFinalTry = 19,
  CmdIsPinLocked = 20,
};

// Token engines' load status (CryptoEngine::status).
enum EngineLoadStatus : int32_t {
  ModuleLoaded = 0,
  ModuleFileNotLoaded = 1,
  ModuleNoFunctionListEntry = 2,
  ModuleFunctionListFailed = 3,
  ModuleInitializeFailed = 4,
};

// One engine record. Every slot receives the record it belongs to first, so that one
// implementation can serve several records (the token families).
struct CryptoEngine {
  int16_t id;
  int16_t ready;
  int32_t status;

  int (*Control)(CryptoEngine* self, int command, va_list args);
  int (*LoadSecretKey)(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
  int (*FreeSecretKey)(CryptoEngine* self, KeyHandle* key);
  int (*LoadPublicKey)(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
  int (*FreePublicKey)(CryptoEngine* self, KeyHandle* key);
  int (*SignDigestInfo)(CryptoEngine* self, const uint8_t* digestInfo, int digestInfoLength,
                        uint8_t* out, int outSize, KeyHandle* key);
  int (*VerifyDigestInfo)(CryptoEngine* self, const uint8_t* signature, int signatureLength,
                          const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key);
  int (*ExportSecretMaterial)(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
  int (*ExportPublicMaterial)(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
  int (*StoreSecretKey)(CryptoEngine* self, const KeyMaterial* material);
  int (*StorePublicKey)(CryptoEngine* self, const KeyMaterial* material);
  int (*CreateKeyPair)(CryptoEngine* self, KeyHandle* secretKey, KeyHandle* publicKey, int bits);
  int (*RandomBytes)(CryptoEngine* self, uint8_t* buffer, int count);
  int (*PublicEncrypt)(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                       int outSize, KeyHandle* key);
  int (*PrivateDecrypt)(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                        int outSize, KeyHandle* key);
};

// How one engine is brought up and taken down. Initialisation fills the record's
// slots and sets `ready`; termination releases what the engine holds.
struct EngineSetup {
  int id;
  void (*Init)(CryptoEngine* record);
  void (*Done)(CryptoEngine* record);
};

// Empties a record as an engine's termination leaves it: no slots and not ready, but
// the index and the load status stay, so that CmdGetStatus still answers afterwards.
inline void ResetEngineRecord(CryptoEngine* record) {
  const int16_t id = record->id;
  const int32_t status = record->status;
  *record = CryptoEngine{};
  record->id = id;
  record->status = status;
}

// Library start and end over the program's engines (in the order 0, 1, 2, 5, 6, 3).
int CryptoLibInit();
int CryptoLibDone();

// The same over a given list of engines; CryptoLibInit is this over the program's
// list. Tests use it to run the library over fake engines.
int CryptoLibInitWith(std::span<const EngineSetup> engines);

int CryptoEngineControl(int engine, int command, ...);
int CryptoEngineControlV(int engine, int command, va_list args);
int CryptoEngineControlFwd1(int engine, int command, int32_t argument);
int CryptoEngineControlFwd2(int engine, int command);
int CryptoEngineControlFwd3(int engine, int command, int32_t argument);
int CryptoEngineControlFwd4(int engine, int command, int32_t argument);

[[nodiscard]] int CloseKey(KeyHandle* key);

// The entry checks every engine operation makes first: the index lies in 0 to 6
// (ERR_BAD_ENGINE) and the record is ready (ERR_ENGINE_NOT_READY). On success `record`
// points at the engine's record; the caller then checks the slot it needs.
[[nodiscard]] int ResolveEngine(int engine, CryptoEngine** record);

// The same checks and then the slot: ERR_NOT_SUPPORTED when it is empty.
template <typename Slot>
[[nodiscard]] int ResolveEngineSlot(int engine, Slot CryptoEngine::*slot, CryptoEngine** record) {
  int rc = ResolveEngine(engine, record);
  if (rc < 0) return rc;
  return ((*record)->*slot) ? 0 : ERR_NOT_SUPPORTED;
}

// Direct access to one record, for tests that put a fake engine into the table.
CryptoEngine* EngineRecordForTesting(int engine);

// Heap functions of the library.
void* LibAlloc(size_t size);
void LibFree(void* block);
void* LibRealloc(void* block, size_t size);
void FreeAndClear(void** block);

// A (data, size) pair that owns its block and frees it (after wiping it) when it goes.
class OwnedBuffer {
 public:
  OwnedBuffer() = default;
  ~OwnedBuffer();
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  OwnedBuffer(OwnedBuffer&& other) noexcept;
  OwnedBuffer& operator=(OwnedBuffer&& other) noexcept;

  // Leaves the buffer empty (null, 0) for a size of 0 or less or when the allocation
  // fails; otherwise it holds a fresh, zeroed block of that size.
  void Allocate(int size);
  void Release();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;
  int size_ = 0;
};
