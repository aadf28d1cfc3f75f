#include "platform/machine/disk_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/machine/fake_sysfs.h"

namespace {

MachineSources On(const FakeSysfs& tree) {
  MachineSources sources;
  sources.root = tree.root();
  return sources;
}

// A SATA drive's own IDENTIFY data: serial right-aligned as drives pad it, a buffer
// size, and words outside the text fields that only the ATA route carries.
IdentifyBlock SataWords() {
  IdentifyBlock words{};
  words[0] = 0x0040;
  PackIdentifyString(words, kIdentifySerialFirst, kIdentifySerialLast, "     WD-WCC4N1234567");
  words[21] = 0x4000;
  PackIdentifyString(words, kIdentifyFirmwareFirst, kIdentifyFirmwareLast, "82.00A82");
  PackIdentifyString(words, kIdentifyModelFirst, kIdentifyModelLast, "WDC WD10EFRX-68FYTN0");
  words[49] = 0x2F00;
  words[255] = 0xA5A5;
  return words;
}

TEST(DiskProbe, SataDiskGivesTheDrivesOwnIdentifyWords) {
  FakeSysfs tree;
  tree.AtaDisk("sda", 3, 0, SataWords(), "2");
  auto disks = ReadFixedDiskIdentities(On(tree));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0], SataWords());
}

TEST(DiskProbe, AtaDeviceBehindAPortMultiplierIsFoundByItsLink) {
  FakeSysfs tree;
  // Link 2 of port 1: SCSI channel 2, target 0; libata names it dev1.2.0.
  tree.Block("sdb", "sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:2:0/0:2:0:0");
  tree.File("sys/class/ata_device/dev1.2.0/id", FakeSysfs::AtaIdText(SataWords()));
  tree.File("sys/class/ata_device/dev1.0/id", FakeSysfs::AtaIdText(IdentifyBlock{}));
  auto disks = ReadFixedDiskIdentities(On(tree));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0], SataWords());
}

TEST(DiskProbe, AtaDiskWithoutUsableIdentifyDataIsReadAsScsi) {
  for (const char* idText : {static_cast<const char*>(nullptr), "0040 zzzz\n", "0040\n"}) {
    FakeSysfs tree;
    std::string device = "sys/devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
    tree.Block("sda", device);
    tree.File(device + "/vendor", "ATA     \n");
    tree.File(device + "/model", "Samsung SSD 860 \n");
    tree.File(device + "/rev", "4B6Q\n");
    if (idText) tree.File("sys/class/ata_device/dev2.0/id", idText);
    auto disks = ReadFixedDiskIdentities(On(tree));
    ASSERT_EQ(disks.size(), 1u) << (idText ? idText : "no id file");
    EXPECT_EQ(disks[0], MakeIdentifyBlock("ATA Samsung SSD 860", "", "4B6Q"));
  }
}

TEST(DiskProbe, PortNumberTooLongForAnIntIsNoAtaPort) {
  FakeSysfs tree;
  std::string device = "sys/devices/pci0000:00/0000:00:1f.2/ata99999999999/host0/target0:0:0/0:0:0:0";
  tree.Block("sda", device);
  tree.File(device + "/model", "Disk\n");
  auto disks = ReadFixedDiskIdentities(On(tree));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0], MakeIdentifyBlock("Disk", "", ""));
}

TEST(DiskProbe, NvmeVirtioAndScsiArePackedIntoIdentifyWords) {
  struct Case {
    const char* what;
    void (*build)(FakeSysfs&);
    IdentifyBlock expected;
  };
  const Case cases[] = {
      {"nvme",
       [](FakeSysfs& t) {
         t.NvmeDisk("nvme0n1", "nvme0", "Samsung SSD 970 EVO Plus 1TB            ", "S4EWNX0R123456K",
                    "2B2QEXM7");
       },
       MakeIdentifyBlock("Samsung SSD 970 EVO Plus 1TB", "S4EWNX0R123456K", "2B2QEXM7")},
      {"virtio with a serial", [](FakeSysfs& t) { t.VirtioDisk("vda", 4, "disk-0001"); },
       MakeIdentifyBlock("", "disk-0001", "")},
      {"virtio without a serial", [](FakeSysfs& t) { t.VirtioDisk("vda", 4, nullptr); },
       MakeIdentifyBlock("", "", "")},
      {"scsi", [](FakeSysfs& t) { t.ScsiDisk("sda", 0, "QEMU    ", "QEMU HARDDISK   ", "2.5+", "drive-scsi0"); },
       MakeIdentifyBlock("QEMU QEMU HARDDISK", "drive-scsi0", "2.5+")},
  };
  for (const auto& c : cases) {
    FakeSysfs tree;
    c.build(tree);
    auto disks = ReadFixedDiskIdentities(On(tree));
    ASSERT_EQ(disks.size(), 1u) << c.what;
    EXPECT_EQ(disks[0], c.expected) << c.what;
    EXPECT_EQ(disks[0][kIdentifyGeneralConfig], kIdentifyFixedDevice) << c.what;
  }
}

TEST(DiskProbe, SkipsVirtualRemovableUsbAndUnknownDevices) {
  FakeSysfs tree;
  tree.VirtualBlock("loop0");
  tree.VirtualBlock("dm-0");
  tree.VirtualBlock("zram0");
  tree.ScsiDisk("sdc", 6, "SanDisk ", "Ultra           ", "1.00", "4C530001", /*usb=*/true);
  tree.Block("sr0", "sys/devices/pci0000:00/0000:00:1f.2/ata4/host3/target3:0:0/3:0:0:0", true);
  tree.Block("sdd", "sys/devices/pci0000:00/0000:00:10.0/host7/target7:0:0/7:0:0:0", true);
  tree.Block("mmcblk0", "sys/devices/platform/mmc0/mmc0:0001");
  // A disk folder whose device link is broken is not a disk either.
  tree.File("sys/block/sde/removable", "0\n");
  tree.VirtioDisk("vda", 4, "kept");
  auto disks = ReadFixedDiskIdentities(On(tree));
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0], MakeIdentifyBlock("", "kept", ""));
}

TEST(DiskProbe, OrderDoesNotDependOnEnumeration) {
  FakeSysfs first;
  first.AtaDisk("sda", 1, 0, SataWords());
  first.NvmeDisk("nvme0n1", "nvme0", "Model B", "SERIAL-2", "1.0");
  first.VirtioDisk("vda", 4, "serial-a");
  FakeSysfs second;  // the same disks under other names and ports
  second.VirtioDisk("vdb", 7, "serial-a");
  second.NvmeDisk("nvme1n1", "nvme1", "Model B", "SERIAL-2", "1.0");
  second.AtaDisk("sdc", 5, 1, SataWords(), "4");
  auto a = ReadFixedDiskIdentities(On(first));
  auto b = ReadFixedDiskIdentities(On(second));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a, b);
  // Sorted by model first: the virtio disk (blank model) leads.
  EXPECT_EQ(a[0], MakeIdentifyBlock("", "serial-a", ""));
}

TEST(DiskProbe, KeepsAtMostSixteenDisks) {
  FakeSysfs tree;
  for (int i = 0; i < 20; ++i) {
    char name[8], serial[16];
    std::snprintf(name, sizeof(name), "vd%c", 'a' + i);
    std::snprintf(serial, sizeof(serial), "S%02d", 19 - i);
    tree.VirtioDisk(name, i, serial);
  }
  auto disks = ReadFixedDiskIdentities(On(tree));
  ASSERT_EQ(disks.size(), 16u);
  EXPECT_EQ(disks.front(), MakeIdentifyBlock("", "S00", ""));
  EXPECT_EQ(disks.back(), MakeIdentifyBlock("", "S15", ""));
}

TEST(DiskProbe, MissingSysfsGivesNoDisks) {
  FakeSysfs tree;
  EXPECT_TRUE(ReadFixedDiskIdentities(On(tree)).empty());
}

}  // namespace
