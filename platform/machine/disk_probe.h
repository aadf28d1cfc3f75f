// The fixed disks of the machine, each as an ATA IDENTIFY block.
//
// Which Linux source feeds which word is part of the anchored-file format: the words
// become the machine identity, and the identity is the key of every anchored file, so
// changing a source below orphans the keys anchored before the change.
//
//   disk kind                 source (under the root folder)
//   SATA/PATA (sdX on libata) /sys/class/ata_device/devP.D/id: the drive's own IDENTIFY
//                             data, all 256 words, as the Windows SMART probe reads them
//   NVMe (nvmeXnY)            device/model -> model words, device/serial -> serial
//                             words, device/firmware_rev -> firmware words
//   virtio (vdX)              /sys/block/vdX/serial -> serial words; virtio reports no
//                             model or firmware, so those words stay blank
//   other SCSI (sdX)          device/vendor and device/model joined by a space (the
//                             INQUIRY product text) -> model words, the unit serial
//                             number page device/vpd_pg80 -> serial words,
//                             device/rev -> firmware words
// Packed disks say "fixed" in word 0 and have buffer size 0 (word 21), which is what
// current ATA drives report as well. ATA drives whose id file is missing or malformed
// are read as SCSI disks.
//
// Skipped, as the Windows probes never see them as fixed drives: block devices without
// a device (loop, device-mapper, md, zram, ram, nbd), removable ones (removable = 1,
// optical drives among them), everything attached through USB, and kinds other than
// the four above. The disks are sorted by their model, serial and firmware words (then
// the whole block), so the order does not depend on the kernel's enumeration or on
// the ports the disks sit in, and at most the first 16 are kept.
#pragma once

#include <vector>

#include "platform/machine/identify_block.h"
#include "platform/machine/machine_sources.h"
#include "platform/machine/sysfs_text.h"

inline constexpr int kMaxIdentityDisks = 16;

// A disk source that exists but cannot be read is noted in `failures` when given.
std::vector<IdentifyBlock> ReadFixedDiskIdentities(const MachineSources& sources,
                                                   ProbeFailures* failures = nullptr);
