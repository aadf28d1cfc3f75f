// What the test shim module records and how tests steer it. The shim exports
// TrovaxShimState(); tests reach it through the module's handle (see shim_access.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "signature/token/pkcs11.h"
#include "signature/token/rt_vendor_records.h"

struct ShimAttribute {
  CK_ATTRIBUTE_TYPE type;
  std::vector<uint8_t> value;
};
using ShimTemplate = std::vector<ShimAttribute>;

struct ShimLogin {
  CK_USER_TYPE user;
  std::string pin;
  CK_RV rv;
};

struct ShimReinit {
  CK_SLOT_ID slot;
  std::string pin;                // the PIN argument
  RtInitTokenParams params;       // as received (pointers no longer valid)
  std::string newUserPin;
  std::string newSoPin;
  std::string label;
};

struct ShimFailure {
  CK_RV rv;
  int skip;   // calls that pass before the failures start
  int times;  // failing calls; -1 for all
  bool takesTokenOut = false;  // a failing call also plays the token pulled out
};

struct ShimState {
  // What the shim adds to the module behind it.
  CK_FLAGS extraTokenFlags = 0;           // ORed into C_GetTokenInfo's flags
  bool pinTriesFeature = false;           // the vendor hardware-feature object exists
  CK_ULONG featureTriesLeft = 0;
  CK_ULONG featureMaxTries = 0;
  RtTokenInfoExtended extendedInfo{};     // handed out by the vendor list
  // SoftHSM2 keeps a data object's CKA_VALUE read-only; tokens that let it change are
  // played by replacing the object with a copy that holds the new value.
  bool writableDataValues = true;
  // A module that misreports: added to the length C_Sign, C_Encrypt and C_Decrypt give
  // back after writing their output, and to a CKA_VALUE that C_GetAttributeValue read.
  CK_ULONG outputLengthSurplus = 0;

  // Injected failures by function name ("C_Sign", "C_GetFunctionList",
  // "C_EX_GetFunctionListExtended", "GetTokenInfoExtended", "InitTokenExtended", ...).
  std::map<std::string, ShimFailure> failures;
  void Fail(const std::string& function, CK_RV rv, int skip = 0, int times = -1) {
    failures[function] = {rv, skip, times};
  }
  // While set, no token is present: the slot list is empty and the token's information
  // answers CKR_TOKEN_NOT_PRESENT (as with TROVAX_SHIM_PRESENT_FILE).
  bool tokenOut = false;

  // Records.
  std::map<std::string, int> calls;       // every wrapped call by name
  std::vector<ShimTemplate> generatedPublic, generatedPrivate, created, updated;
  std::vector<ShimLogin> logins;
  int logouts = 0;
  int openSessions = 0;                   // sessions open right now
  std::vector<CK_SLOT_ID> closeAllSessions;
  std::vector<ShimReinit> reinits;
  std::vector<std::vector<uint8_t>> seeds;

  int Count(const std::string& function) const {
    auto it = calls.find(function);
    return it == calls.end() ? 0 : it->second;
  }
  int SuccessfulUserLogins() const {
    int n = 0;
    for (const ShimLogin& l : logins) n += l.user == CKU_USER && l.rv == CKR_OK;
    return n;
  }
};

using TrovaxShimStateFunction = ShimState* (*)();
