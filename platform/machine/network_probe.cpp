#include "platform/machine/network_probe.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/machine/sysfs_text.h"

namespace fs = std::filesystem;

namespace {

// "aa:bb:cc:dd:ee:ff" (either case).
std::optional<AdapterAddress> ParseAddress(const std::string& text) {
  if (text.size() != 17) return std::nullopt;
  AdapterAddress address{};
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[3 * i - 1] != ':') return std::nullopt;
    unsigned value = 0;
    for (int j = 0; j < 2; ++j) {
      char c = text[3 * i + j];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    address[i] = static_cast<uint8_t>(value);
  }
  return address;
}

}  // namespace

std::vector<AdapterAddress> ReadAdapterAddresses(const MachineSources& sources) {
  std::vector<fs::path> adapters;
  std::error_code ec;
  for (auto it = fs::directory_iterator(fs::path(sources.root) / "sys/class/net", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    adapters.push_back(it->path());
  }
  std::sort(adapters.begin(), adapters.end());
  std::vector<AdapterAddress> addresses;
  for (const auto& adapter : adapters) {
    if (ReadTrimmedAttribute(adapter / "type") != "1") continue;
    if (auto address = ParseAddress(ReadTrimmedAttribute(adapter / "address"))) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}
