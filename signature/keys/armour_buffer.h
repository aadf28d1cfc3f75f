// The 2048-byte work buffers of the document and signature layers: decoded packets of
// bodies and signatures, and their armour. They wipe themselves when they go.
#pragma once

#include "signature/frame/library.h"

inline constexpr int kPacketBufferSize = 2048;

// Decodes armour into a fresh buffer of 2048 bytes; the decoded length, ERR_NO_MEMORY,
// or ERR_DECODE when the armour is bad or yields nothing. A negative length takes the
// text as NUL-terminated.
[[nodiscard]] int DecodeArmour(const char* text, int length, OwnedBuffer& out);

// Allocates a work buffer of `size` bytes; false when that fails.
[[nodiscard]] bool AllocateWorkBuffer(OwnedBuffer& buffer, int size);
