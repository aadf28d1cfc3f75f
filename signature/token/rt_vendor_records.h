// The vendor extension of the "rtPKCS11.dll" / "ktPKCS11ECP.dll" family: the list the
// module's "C_EX_GetFunctionListExtended" hands out and the two records exchanged with
// it. On Windows the records are 32-bit fields; here every number is a CK_ULONG and
// every pointer 8 bytes, in the same field order, and the list is laid out like this
// platform's CK_FUNCTION_LIST (a CK_VERSION, then naturally aligned function pointers).
#pragma once

#include "signature/token/pkcs11.h"

// Extended token information. Windows: 38 32-bit fields (152 bytes); field k, at
// Windows offset 4k, is the k-th CK_ULONG here. The caller zeroes the record and sets
// `size`. Only the named fields are read.
struct RtTokenInfoExtended {
  CK_ULONG size;                // [0]  offset 0: sizeof(RtTokenInfoExtended)
  CK_ULONG tokenKind;           // [1]  offset 4: compared with 2 and 17
  CK_ULONG unread2[8];          // [2..9]
  CK_ULONG soLoginCount;        // [10] offset 40: security-officer logins before re-init
  CK_ULONG unread11;            // [11]
  CK_ULONG maxUserPinTries;     // [12] offset 48
  CK_ULONG userPinTriesLeft;    // [13] offset 52
  CK_ULONG unread14[21];        // [14..34]
  CK_ULONG reinitMode;          // [35] offset 140: compared with 1
  CK_ULONG unread36[2];         // [36..37]
};
static_assert(sizeof(RtTokenInfoExtended) == 38 * sizeof(CK_ULONG));

// Re-initialisation parameters. Windows: 13 32-bit fields (52 bytes), pointers
// included; here 13 fields of 8 bytes. The values' meaning is the module maker's.
struct RtInitTokenParams {
  CK_ULONG size;                // sizeof(RtInitTokenParams)
  CK_ULONG field1;              // 1
  CK_UTF8CHAR_PTR pin;          // the new user PIN
  CK_ULONG pinLength;
  CK_UTF8CHAR_PTR secondPin;    // the new security-officer PIN
  CK_ULONG secondPinLength;
  CK_ULONG field6;              // 3
  CK_ULONG field7;              // 6 or 1 (see ReinitTokenExtended)
  CK_ULONG field8;              // 6 or 1
  CK_ULONG field9;              // 10
  CK_ULONG field10;             // 10
  CK_UTF8CHAR_PTR label;        // the new token label
  CK_ULONG labelLength;
};
static_assert(sizeof(RtInitTokenParams) == 13 * 8);

struct RtExtendedFunctionList {
  CK_VERSION version;
  void (*entry1)();  // not called
  CK_RV (*InitTokenExtended)(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength,
                             RtInitTokenParams* params);
  CK_RV (*GetTokenInfoExtended)(CK_SLOT_ID slot, RtTokenInfoExtended* info);
};

// The module's entry that fills the list pointer.
using RtGetFunctionListExtended = CK_RV (*)(RtExtendedFunctionList** list);
inline constexpr const char* kRtExtendedListEntry = "C_EX_GetFunctionListExtended";
