// The ATA IDENTIFY block: 256 16-bit words, every text field two characters a word,
// the high byte first. Disks that have no IDENTIFY data of their own (NVMe, virtio,
// SCSI) get their model, serial number and firmware packed into the same words, so
// that one rule turns every disk into text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr int kIdentifyWords = 256;
using IdentifyBlock = std::array<uint16_t, kIdentifyWords>;

inline constexpr int kIdentifyGeneralConfig = 0;  // bit 7 removable, bit 6 fixed
inline constexpr int kIdentifySerialFirst = 10;
inline constexpr int kIdentifySerialLast = 19;
inline constexpr int kIdentifyBufferSize = 21;  // in 512-byte units
inline constexpr int kIdentifyFirmwareFirst = 23;
inline constexpr int kIdentifyFirmwareLast = 26;
inline constexpr int kIdentifyModelFirst = 27;
inline constexpr int kIdentifyModelLast = 46;

inline constexpr uint16_t kIdentifyFixedDevice = 0x0040;

// The text of /sys/class/ata_device/<dev>/id: 256 words as hexadecimal numbers
// separated by white space. nullopt unless it holds exactly 256 such words.
std::optional<IdentifyBlock> ParseAtaIdentifyText(std::string_view text);

// Writes the text into words first..last, two characters a word, high byte first,
// padded with spaces as ATA pads its fields; a longer text is cut to the field.
void PackIdentifyString(IdentifyBlock& block, int first, int last, std::string_view text);

// A block for a fixed disk known only by its model, serial number and firmware
// revision: word 0 says "fixed", the buffer size is 0, every other word 0.
IdentifyBlock MakeIdentifyBlock(std::string_view model, std::string_view serial,
                                std::string_view firmware);
