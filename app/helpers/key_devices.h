// The token devices the token engines offer, as the pages list them.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One token of a token engine. A default-made device names no token (what a map lookup
// under an unknown label gives); every function that takes a device refuses it.
struct KeyDevice {
  KeyDevice() = default;
  KeyDevice(int index, int engine, std::string name)
      : index(index), engine(engine), name(std::move(name)) {}

  int index = -1;   // the token's index among this engine's tokens
  int engine = -1;  // engine index 2, 5 or 6
  std::string name; // "model\label" as the engine reports it

  // Whether this device came from ListKeyDevices.
  [[nodiscard]] bool IsListed() const { return index >= 0 && engine >= 0; }
};

// The tokens of engines 2, 5 and 6, in this order, each engine's in index order. An
// engine that is not ready or reports an error adds nothing.
[[nodiscard]] std::vector<KeyDevice> ListKeyDevices();

// A NUL-terminated UTF-16 text as the program's 8-bit text: 0 for an empty text (`out`
// untouched), else the converted length counted with its terminator; -1 for a text that
// is not valid UTF-16 (`out` untouched).
int WideToCString(const char16_t* text, std::string* out);

// "[index] name", the name trimmed of white space at both ends: the device's entry in
// the location and device lists; "" for a device that was never listed.
[[nodiscard]] std::string DeviceLabel(const KeyDevice& device);

// The Keylib token type of an engine: 5 gives 1, 6 gives 2, any other 0.
[[nodiscard]] int DeviceTypeCode(int engine);
