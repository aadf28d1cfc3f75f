/*
 * Asks each token engine in turn for its slot count and token names, then turns what they report
 * into list entries and labels. It also converts UTF-16 text to the program's 8-bit text and maps
 * an engine to its token type code.
 */
#include "app/helpers/key_devices.h"

#include "app/helpers/run_helpers.h"
#include "platform/text/utf8.h"
#include "signature/frame/library.h"

namespace {

// The token engines in the order their devices are listed.
constexpr int kTokenEngines[] = {EtTokenEngine, RtTokenEngine, IsbcTokenEngine};
constexpr int kTokenNameSize = 256;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<KeyDevice> ListKeyDevices() {
  std::vector<KeyDevice> devices;
  for (int engine : kTokenEngines) {
    const int count = CryptoEngineControl(engine, CmdGetSlotCount);
    // A negative count, which an engine reporting an error gives, runs the loop zero times.
    for (int i = 0; i < count; ++i) {
      char name[kTokenNameSize] = {};
      // One byte less than the buffer is offered, so the zeroed last byte always terminates the
      // name; only a positive result is listed.
      if (CryptoEngineControl(engine, CmdGetTokenName, i, name, kTokenNameSize - 1) > 0)
        devices.emplace_back(i, engine, Utf8ToAnsi(name));
    }
  }
  return devices;
}

int WideToCString(const char16_t* text, std::string* out) {
  if (!text || !*text) return 0;
  std::u16string_view wide(text);
  std::string converted;
  if (!Utf16ToUtf8(wide, converted)) return -1;
  // `out` may be null: the length is still returned, so a caller can size first. For example, "ab"
  // gives 3.
  if (out) *out = converted;
  return int(converted.size()) + 1;
}

std::string DeviceLabel(const KeyDevice& device) {
  if (!device.IsListed()) return {};
  std::string_view name = device.name;
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  // For example, index 0 with the name "  Model\Label\n" gives "[0] Model\Label".
  return "[" + std::to_string(device.index) + "] " + std::string(name);
}

int DeviceTypeCode(int engine) {
  switch (engine) {
    case RtTokenEngine:
      return 1;
    case IsbcTokenEngine:
      return 2;
    default:
      return 0;
  }
}
