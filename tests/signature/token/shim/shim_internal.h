// Shared between the shim's files.
#pragma once

#include "tests/signature/token/shim/shim_state.h"

ShimState& Shim();
// The module behind the shim; null until C_GetFunctionList has loaded it.
CK_FUNCTION_LIST* ShimTarget();
// Counts the call and answers an injected failure, or CKR_OK.
CK_RV ShimEnter(const char* function);
