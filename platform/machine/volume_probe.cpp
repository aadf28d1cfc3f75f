#include "platform/machine/volume_probe.h"

#include <cerrno>

std::optional<uint32_t> ReadSystemVolumeSerial(const MachineSources& sources,
                                               ProbeFailures* failures) {
  if (!sources.fileSystemId) return std::nullopt;
  errno = 0;
  auto id = sources.fileSystemId(sources.root);
  if (!id) {
    if (failures) failures->Add("the file system of " + sources.root, errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  return (*id)[0] ^ (*id)[1];
}
