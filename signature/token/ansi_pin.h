// Engine 6's modules take the PIN in the Windows ANSI code page of the system the
// tokens were set up on, windows-1251.
#pragma once

#include <string_view>

#include "signature/frame/secure_buffer.h"

// UTF-8 to windows-1251. A character the code page lacks, and every malformed UTF-8
// sequence, becomes '?', as the Windows converter does.
[[nodiscard]] SecureString Utf8ToAnsiString(std::string_view utf8);
