// The CryptoAPI functions the library and the application call, written for this
// platform under their Windows names. A provider context is an opaque handle; the
// functions return a BOOL (non-zero on success) and leave the reason for a failure in
// CryptLastError().
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using DWORD = uint32_t;
using LPCSTR = const char*;

struct CryptProviderContext;
using HCRYPTPROV = CryptProviderContext*;

// Provider types.
inline constexpr DWORD PROV_RSA_FULL = 1;

// CryptAcquireContext flags.
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
inline constexpr DWORD CRYPT_SILENT = 0x00000040;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

// Failure reasons (the Windows values).
inline constexpr DWORD CRYPT_OK = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD NTE_BAD_UID = 0x80090001;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
inline constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000E;
inline constexpr DWORD NTE_FAIL = 0x80090020;

// Opens a provider context. Only verify contexts (no container, CRYPT_VERIFYCONTEXT,
// optionally with CRYPT_SILENT) of PROV_RSA_FULL are served; the provider name may be
// null or empty (the default provider).
[[nodiscard]] BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                                        DWORD providerType, DWORD flags);

// Fills `buffer` with `length` bytes from the system's cryptographic generator.
[[nodiscard]] BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);

// Closes a context; `flags` must be 0. A handle that is not open is refused.
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

// The reason for this thread's last failure, CRYPT_OK after a success.
DWORD CryptLastError();

// The calls a test can make fail.
enum class CapiCall {
  AcquireContext,
  GenRandom,
  ReleaseContext,
};

// Consulted at the start of every call; returning true makes that call fail with
// NTE_FAIL. nullptr removes the hook. Returns the previous hook.
using CapiFailureHook = bool (*)(CapiCall call);
CapiFailureHook SetCapiFailureHookForTesting(CapiFailureHook hook);
