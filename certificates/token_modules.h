// The PKCS#11 module file names that a Keylib::TokenType selects. The names are the
// Windows file names; the module locator maps each to the module installed here.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "certificates/keylib.h"

namespace Keylib {

// Indexed by TokenType.
inline constexpr std::array<std::string_view, 3> TokenModuleList = {
    "etpkcs11.dll",
    "rtPKCS11.dll",
    "isbc_pkcs11_main.dll",
};

// Not in the list: loaded first whenever "etpkcs11.dll" is asked for.
inline constexpr std::string_view TokenModuleFirstChoice = "jcPKCS11-2.dll";

// The module name of a token type, or nothing for a type outside the list.
[[nodiscard]] constexpr std::optional<std::string_view> TokenModuleName(int type) {
  if (type < 0 || type >= static_cast<int>(TokenModuleList.size())) return std::nullopt;
  return TokenModuleList[static_cast<size_t>(type)];
}

}  // namespace Keylib
