// The PKCS#11 (Cryptoki) declarations, from p11-kit. On this platform every CK_ULONG is
// 8 bytes, so values the token protocol treats as 32-bit numbers travel as CK_ULONG.
#pragma once

#include <p11-kit/pkcs11.h>
