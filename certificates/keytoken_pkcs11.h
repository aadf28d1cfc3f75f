// The PKCS#11 (Cryptoki) declarations, from p11-kit. Every CK_ULONG is 8 bytes here, so
// class, key type, certificate type and modulus length travel as 8-byte values.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

namespace Keylib {

// A PKCS#11 return value as unsigned decimal text (160 for CKR_PIN_INCORRECT).
[[nodiscard]] inline std::string CkRvToText(CK_RV rv) { return std::to_string(rv); }

}  // namespace Keylib
