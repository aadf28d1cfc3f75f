// The serial number of the system volume, Windows's "C:\" serial in the identity.
//
// Source, part of the anchored-file format (changing it orphans anchored keys):
// statfs of the root folder ("/" on the real machine); the two 32-bit halves of
// f_fsid folded into one with XOR. ext4 and btrfs derive f_fsid from the file system's
// UUID, so it survives reboots and device renumbering as the NTFS serial does.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/machine_sources.h"
#include "platform/machine/sysfs_text.h"

// nullopt without a file-system function; a statfs that fails is noted in `failures`
// when given.
std::optional<uint32_t> ReadSystemVolumeSerial(const MachineSources& sources,
                                               ProbeFailures* failures = nullptr);
