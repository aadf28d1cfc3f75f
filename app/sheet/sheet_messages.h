// The window messages the sheet and its pages post to each other (lParam 0).
#pragma once

#include "platform/ui/win_types.h"

inline constexpr UINT WMU_STORAGE_MODE = WM_USER + 0x80;      // wParam: the location index
inline constexpr UINT WMU_ADMIN_TOKEN_SIGN = WM_USER + 0x81;  // wParam: 0 or 1
inline constexpr UINT WMU_REFRESH_DEVICES = WM_USER + 0x82;   // wParam: 0
