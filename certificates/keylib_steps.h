// The inner steps of Keylib::createKey.
#pragma once

#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "certificates/keylib.h"
#include "certificates/openssl_ptr.h"

namespace Keylib {

// The key context of `keyType`, set up for `bits`, generates the key. Empty on failure,
// with the failing step's message in the error text.
[[nodiscard]] PkeyPtr GenerateRsaKey(int keyType, int bits, std::string& error);

// "<CN>[<serial>]", cut to 63 bytes without splitting a UTF-8 character.
[[nodiscard]] std::string Pkcs12FriendlyName(const cert& request);

// Writes key and certificate as a PKCS#12 file (PBE-SHA1-3DES bags, SHA-1 MAC, 2048
// iterations) under the password, created 0600.
[[nodiscard]] bool WritePkcs12File(const cert& request, const char* pfxPassword, EVP_PKEY* key,
                                   X509* certificate, std::string_view folder,
                                   std::string& error);

// The longest PKCS#12 password accepted, in bytes.
inline constexpr size_t kMaxPfxPasswordBytes = 255;
// The longest friendly name, in bytes.
inline constexpr size_t kMaxFriendlyNameBytes = 63;

// Copies what the memory BIO holds into the file and commits it.
[[nodiscard]] bool WriteBioToFile(BIO* bio, AtomicFileWriter& file);

}  // namespace Keylib
