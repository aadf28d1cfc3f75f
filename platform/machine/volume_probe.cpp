#include "platform/machine/volume_probe.h"

std::optional<uint32_t> ReadSystemVolumeSerial(const MachineSources& sources) {
  if (!sources.fileSystemId) return std::nullopt;
  auto id = sources.fileSystemId(sources.root);
  if (!id) return std::nullopt;
  return (*id)[0] ^ (*id)[1];
}
