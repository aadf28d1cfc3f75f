// Trust packets (tag 12): one byte, and a second one only after the value 1.
#pragma once

#include <cstdint>

#include "signature/codec/packet_stream.h"

// What the writer emits after each kind of packet.
inline constexpr uint8_t kTrustAfterPublicKey = 0x87;
inline constexpr uint8_t kTrustAfterUserId = 0x03;
inline constexpr uint8_t kTrustAfterSignature = 0xC7;

struct TrustRecord {
  uint8_t value;
  uint8_t extra;  // meaningful only when value is 1
};

// The extra byte is read when the value is 1 and the body holds a second byte.
int ReadTrustPacket(PacketBody& body, TrustRecord* record);
// The extra byte is written only after the value 1.
int WriteTrustPacket(PacketBody& body, const TrustRecord& record);
