#include "platform/machine/identify_block.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<IdentifyBlock> ParseAtaIdentifyText(std::string_view text) {
  IdentifyBlock block{};
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSpace(text[i])) {
      ++i;
      continue;
    }
    uint32_t value = 0;
    int digits = 0;
    while (i < text.size() && !IsSpace(text[i])) {
      int d = HexDigit(text[i]);
      if (d < 0 || ++digits > 4) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(d);
      ++i;
    }
    if (count == kIdentifyWords) return std::nullopt;
    block[count++] = static_cast<uint16_t>(value);
  }
  if (count != kIdentifyWords) return std::nullopt;
  return block;
}

void PackIdentifyString(IdentifyBlock& block, int first, int last, std::string_view text) {
  size_t at = 0;
  auto next = [&]() -> uint8_t {
    return at < text.size() ? static_cast<uint8_t>(text[at++]) : static_cast<uint8_t>(' ');
  };
  for (int w = first; w <= last; ++w) {
    uint8_t high = next();
    uint8_t low = next();
    block[w] = static_cast<uint16_t>((high << 8) | low);
  }
}

IdentifyBlock MakeIdentifyBlock(std::string_view model, std::string_view serial,
                                std::string_view firmware) {
  IdentifyBlock block{};
  block[kIdentifyGeneralConfig] = kIdentifyFixedDevice;
  PackIdentifyString(block, kIdentifySerialFirst, kIdentifySerialLast, serial);
  PackIdentifyString(block, kIdentifyFirmwareFirst, kIdentifyFirmwareLast, firmware);
  PackIdentifyString(block, kIdentifyModelFirst, kIdentifyModelLast, model);
  return block;
}
