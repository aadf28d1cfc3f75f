// The vendor hardware-feature object of the "jcPKCS11-2.dll" / "etpkcs11.dll" family
// that reports the user PIN's tries (both values CK_ULONG on this platform).
#pragma once

#include "signature/token/pkcs11.h"

inline constexpr CK_HW_FEATURE_TYPE kPinTriesFeatureType = 0x80005002UL;
inline constexpr CK_ATTRIBUTE_TYPE kPinTriesLeftAttribute = 0x80001110UL;
inline constexpr CK_ATTRIBUTE_TYPE kPinTriesMaxAttribute = 0x80001112UL;
