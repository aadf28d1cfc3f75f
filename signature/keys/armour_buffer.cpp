#include "signature/keys/armour_buffer.h"

#include "signature/frame/radix64.h"

bool AllocateWorkBuffer(OwnedBuffer& buffer, int size) {
  buffer.Allocate(size);
  return !buffer.empty();
}

int DecodeArmour(const char* text, int length, OwnedBuffer& out) {
  if (!AllocateWorkBuffer(out, kPacketBufferSize)) return ERR_NO_MEMORY;
  if (!text) return ERR_DECODE;
  int decoded = Radix64Decode(text, length, out.data(), out.size());
  return decoded > 0 ? decoded : ERR_DECODE;
}
