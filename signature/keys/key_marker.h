// The key packet's marker: a CRC-16 of the key's user identifier, its seed telling
// which family of engines exported the key.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"

inline constexpr uint16_t kMarkerSeedTokenFamily = 0xBD63;  // engines 2 and 4
inline constexpr uint16_t kMarkerSeedDefault = 0xF7D6;      // every other engine

// CRC-16/ARC table form (reflected polynomial 0xA001), no final XOR.
[[nodiscard]] uint16_t Crc16(const uint8_t* data, int length, uint16_t seed);

// The marker of an identifier: Crc16 over its 20-byte field (the identifier's first 20
// characters followed by zero bytes) with the seed of the exporting engine.
[[nodiscard]] uint16_t KeyMarker(const char* userId, int engine);

// Sets bit 0 of the handle's flags when the material's marker is that of its
// identifier under the token-family seed.
void CheckKeyMarker(const KeyMaterial* material, KeyHandle* key);
