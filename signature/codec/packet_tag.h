// The packet tags the key rings use; readers skip every other tag.
#pragma once

#include <cstdint>

enum PacketTag : int32_t {
  TagSignature = 2,
  TagSecretKey = 5,
  TagPublicKey = 6,
  TagTrust = 12,
  TagUserId = 13,
};
