#include "binding/machine_identity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/machine/fake_sysfs.h"

using namespace std::string_literals;

namespace {

// Words holding the given bytes, two a word, high byte first; the rest zero.
IdentifyBlock WordsOf(int first, const std::string& bytes) {
  IdentifyBlock words{};
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint8_t high = static_cast<uint8_t>(bytes[i]);
    uint8_t low = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    words[first + static_cast<int>(i / 2)] = static_cast<uint16_t>((high << 8) | low);
  }
  return words;
}

TEST(MachineIdentity, IdentifyWordsToText) {
  struct Case {
    std::string bytes;  // words 27..30
    std::string text;
  };
  const Case cases[] = {
      {"AB C D  ", "ABCD"},          // spaces dropped wherever they stand
      {"        ", ""},              // all spaces
      {"AB\0CD   "s, "AB"},           // a NUL ends the text
      {"A\0BCDEFG"s, "A"},
      {"AB\t\n    ", "AB"},          // trailing white space cut
      {"\t\t      ", "\t"},          // but never the first character
      {"a\tb     ", "a\tb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdentifyWordsToText(WordsOf(27, c.bytes), 27, 30), c.text) << c.bytes;
  }
}

TEST(MachineIdentity, DriveTextsBufferSizeAndType) {
  struct Case {
    uint16_t config;
    uint16_t buffer;
    const char* tail;
  };
  const Case cases[] = {
      {0x0040, 0, "0Fixed"},
      {0x0080, 1, "512Removable"},
      {0x00C0, 0x4000, "8388608Removable"},
      {0x0000, 0xFFFF, "33553920Unknown"},
      {0x8500, 0, "0Unknown"},  // only bits 7 and 6 of word 0 count
  };
  for (const auto& c : cases) {
    IdentifyBlock words = MakeIdentifyBlock("Model X", "SER 1", "FW");
    words[0] = c.config;
    words[21] = c.buffer;
    std::string scratch = "before:";
    AppendDriveIdentity(words, scratch);
    EXPECT_EQ(scratch, std::string("before:ModelXSER1FW") + c.tail);
  }
}

TEST(MachineIdentity, ListMacAddressesSortsTheTextsAndNumbersTheFirstNonZero) {
  std::string scratch;
  EXPECT_EQ(ListMacAddresses({{0xA4, 0xC3, 0xF0, 0x12, 0x34, 0x56},
                              {0x02, 0x42, 0x00, 0x00, 0x00, 0x00},
                              {0x54, 0xE1, 0xAD, 0x00, 0x00, 0x01}},
                             scratch),
            0xAD000001u);
  EXPECT_EQ(scratch, "02-42-00-00-00-0054-E1-AD-00-00-01A4-C3-F0-12-34-56");
  scratch.clear();
  EXPECT_EQ(ListMacAddresses({}, scratch), 0u);
  EXPECT_EQ(scratch, "");
}

IdentitySources Fakes(std::vector<IdentifyBlock> disks, std::vector<ProcessorRecord> processors,
                      std::optional<uint32_t> serial) {
  IdentitySources sources;
  sources.disks = [disks](ProbeFailures&) { return disks; };
  sources.processors = [processors](ProbeFailures&) { return processors; };
  sources.volumeSerial = [serial](ProbeFailures&) { return serial; };
  return sources;
}

TEST(MachineIdentity, ComposesDisksProcessorsAndVolume) {
  MachineIdentity identity(Fakes({MakeIdentifyBlock("Disk One", "S1", "F1"), MakeIdentifyBlock("Disk Two", "S 2", "")},
                                 {{"Intel64 Family 6 Model 85 Stepping 4", "BFEBFBFF00050654"},
                                  {"Intel64 Family 6 Model 85 Stepping 4", ""}},
                                 0x0000000A));
  char out[kMachineIdentitySize];
  int n = identity.Collect(out, sizeof(out));
  const std::string expected =
      "DiskOneS1F10Fixed"
      "DiskTwoS20Fixed"
      "Intel64 Family 6 Model 85 Stepping 4BFEBFBFF00050654"
      "Intel64 Family 6 Model 85 Stepping 4"  // a processor without identifier
      "10";
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
}

TEST(MachineIdentity, EmptyPartsAndBadBuffers) {
  char out[64];
  std::fill(std::begin(out), std::end(out), 'x');
  MachineIdentity nothing(IdentitySources{});
  EXPECT_EQ(nothing.Collect(out, sizeof(out)), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(MachineIdentity(Fakes({}, {}, std::nullopt)).Collect(out, sizeof(out)), 0);
  EXPECT_EQ(MachineIdentity(Fakes({}, {}, 4294967295u)).Collect(out, sizeof(out)), 10);
  EXPECT_STREQ(out, "4294967295");
  EXPECT_EQ(nothing.Collect(nullptr, 64), -1);
  EXPECT_EQ(nothing.Collect(out, 0), -1);
  EXPECT_EQ(nothing.Collect(out, -5), -1);
}

TEST(MachineIdentity, At1023CharactersFitsAt1024ZeroesTheBuffer) {
  // A processor description long enough to bring the whole to the length wanted.
  auto withLength = [](size_t total) {
    std::string volume = "7";
    std::string disk = "ABCDEFGHIJ" "0Fixed";  // model of ten letters, buffer 0, fixed
    std::string description(total - volume.size() - disk.size(), 'p');
    return Fakes({MakeIdentifyBlock("ABCDEFGHIJ", "", "")}, {{description, ""}}, 7);
  };
  std::vector<char> out(kMachineIdentitySize, 'x');
  EXPECT_EQ(MachineIdentity(withLength(1023)).Collect(out.data(), kMachineIdentitySize), 1023);
  EXPECT_EQ(out[1023], '\0');

  std::fill(out.begin(), out.end(), 'x');
  EXPECT_EQ(MachineIdentity(withLength(1024)).Collect(out.data(), kMachineIdentitySize), -1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == 0; }));

  // A disk part that alone overflows stops before the other parts.
  bool processorsAsked = false;
  IdentitySources big = Fakes(std::vector<IdentifyBlock>(40, MakeIdentifyBlock(std::string(40, 'M'), "", "")), {}, 1);
  big.processors = [&](ProbeFailures&) {
    processorsAsked = true;
    return std::vector<ProcessorRecord>{};
  };
  std::fill(out.begin(), out.end(), 'x');
  EXPECT_EQ(MachineIdentity(big).Collect(out.data(), kMachineIdentitySize), -1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == 0; }));
  EXPECT_FALSE(processorsAsked);
}

TEST(MachineIdentity, ProcessorListIsReadOnceItYieldsProcessors) {
  int reads = 0;
  IdentitySources sources = Fakes({}, {}, std::nullopt);
  sources.processors = [&](ProbeFailures&) {
    ++reads;
    if (reads == 1) return std::vector<ProcessorRecord>{};  // a failed first query is retried
    return std::vector<ProcessorRecord>{{"CPU", std::to_string(reads)}};
  };
  MachineIdentity identity(sources);
  char out[64];
  EXPECT_EQ(identity.Collect(out, sizeof(out)), 0);
  EXPECT_EQ(identity.Collect(out, sizeof(out)), 4);
  EXPECT_STREQ(out, "CPU2");
  EXPECT_EQ(identity.Collect(out, sizeof(out)), 4);
  EXPECT_STREQ(out, "CPU2");
  EXPECT_EQ(reads, 2);
}

// A source that is there but cannot be read this time would give another computer's
// identity: the whole identity is refused, with the source named.
TEST(MachineIdentity, ASourceThatCannotBeReadRefusesTheIdentity) {
  // Each part in turn reads its value and notes a source it could not read.
  auto failing = [](const char* source) {
    return [source](ProbeFailures& f) { f.Add(source, EIO); };
  };
  struct Case {
    const char* named;
    std::function<void(IdentitySources&)> breakIt;
  };
  const Case cases[] = {
      {"/sys/block/sda/serial",
       [&](IdentitySources& s) {
         auto disks = s.disks;
         s.disks = [=](ProbeFailures& f) { failing("/sys/block/sda/serial")(f); return disks(f); };
       }},
      {"/proc/cpuinfo",
       [&](IdentitySources& s) {
         auto cpus = s.processors;
         s.processors = [=](ProbeFailures& f) { failing("/proc/cpuinfo")(f); return cpus(f); };
       }},
      {"the file system of /",
       [&](IdentitySources& s) {
         auto volume = s.volumeSerial;
         s.volumeSerial = [=](ProbeFailures& f) {
           failing("the file system of /")(f);
           return volume(f);
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    IdentitySources sources = Fakes({MakeIdentifyBlock("Disk", "S1", "F1")}, {{"CPU", "1"}}, 7);
    c.breakIt(sources);
    MachineIdentity identity(sources);
    std::vector<char> out(kMachineIdentitySize, 'x');
    std::string failure;
    EXPECT_EQ(identity.Collect(out.data(), kMachineIdentitySize, &failure), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char ch) { return ch == 0; }));
    EXPECT_EQ(failure, std::string("cannot read ") + c.named + ": Input/output error");
  }
}

// The Linux probes tell a missing source (left out, as always on this machine) from
// one that is there and cannot be read.
TEST(MachineIdentity, LinuxSourcesThatCannotBeReadAreFailures) {
  FakeSysfs tree;
  tree.NvmeDisk("nvme0n1", "nvme0", "MODEL", "SERIAL", "FW");
  MachineSources machine;
  machine.root = tree.root();
  machine.cpuid = [](int, uint32_t) -> std::optional<CpuidRegisters> { return CpuidRegisters{}; };
  char out[kMachineIdentitySize];
  std::string failure;
  // No /proc/cpuinfo at all: the processor part is empty, and that is no failure.
  EXPECT_GT(MachineIdentity(LinuxIdentitySources(machine)).Collect(out, sizeof(out), &failure), 0);
  EXPECT_EQ(failure, "");

  // Unreadable in its place: a folder where the file should be.
  std::filesystem::create_directories(tree.root() + "/proc/cpuinfo");
  EXPECT_EQ(MachineIdentity(LinuxIdentitySources(machine)).Collect(out, sizeof(out), &failure), -1);
  EXPECT_NE(failure.find("proc/cpuinfo"), std::string::npos) << failure;

  // The same for a disk attribute, and a statfs that fails.
  std::filesystem::remove(tree.root() + "/proc/cpuinfo");
  std::string serial =
      tree.root() + "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/serial";
  std::filesystem::remove(serial);
  ASSERT_EQ(mkfifo(serial.c_str(), 0600), 0);  // opened without blocking, refused
  EXPECT_EQ(MachineIdentity(LinuxIdentitySources(machine)).Collect(out, sizeof(out), &failure), -1);
  EXPECT_NE(failure.find("nvme0/serial"), std::string::npos) << failure;
  std::filesystem::remove(serial);

  machine.fileSystemId = [](const std::string&) -> std::optional<std::array<uint32_t, 2>> {
    errno = EIO;
    return std::nullopt;
  };
  EXPECT_EQ(MachineIdentity(LinuxIdentitySources(machine)).Collect(out, sizeof(out), &failure), -1);
  EXPECT_NE(failure.find("file system of"), std::string::npos) << failure;
}

TEST(MachineIdentity, LinuxSourcesOnAFakeMachine) {
  FakeSysfs tree;
  IdentifyBlock sata{};
  sata[0] = 0x0040;
  sata[21] = 0x0010;
  PackIdentifyString(sata, kIdentifySerialFirst, kIdentifySerialLast, "      Z1D2K3L4");
  PackIdentifyString(sata, kIdentifyFirmwareFirst, kIdentifyFirmwareLast, "CC43");
  PackIdentifyString(sata, kIdentifyModelFirst, kIdentifyModelLast, "ST1000DM003-1CH162");
  tree.AtaDisk("sda", 1, 0, sata);
  tree.NvmeDisk("nvme0n1", "nvme0", "KXG60ZNV256G TOSHIBA", "X9ZS10XQTXYZ", "AGGA4104");
  tree.VirtioDisk("vda", 5, nullptr);
  tree.VirtualBlock("loop0");
  tree.ScsiDisk("sdb", 6, "Kingston", "DataTraveler 3.0", "PMAP", "60A44C3FACC9", /*usb=*/true);
  tree.File("proc/cpuinfo",
            "processor\t: 0\nphysical id\t: 0\n\nprocessor\t: 1\nphysical id\t: 1\n\n"
            "processor\t: 2\nphysical id\t: 0\n\nprocessor\t: 3\nphysical id\t: 1\n\n");
  MachineSources machine;
  machine.root = tree.root();
  machine.cpuid = [](int cpu, uint32_t leaf) -> std::optional<CpuidRegisters> {
    if (leaf == 0) return CpuidRegisters{0xD, 0x756E6547, 0x6C65746E, 0x49656E69};  // GenuineIntel
    return CpuidRegisters{cpu == 0 ? 0x000306F2u : 0x000306F4u, 0, 0, 0xBFEBFBFF};
  };
  machine.fileSystemId = [](const std::string&) -> std::optional<std::array<uint32_t, 2>> {
    return std::array<uint32_t, 2>{0x7A47A30F, 0x1100175B};
  };
  char out[kMachineIdentitySize];
  int n = MachineIdentity(LinuxIdentitySources(machine)).Collect(out, sizeof(out));
  const std::string expected =
      "0Fixed"                                  // the virtio disk: no model, serial or firmware
      "KXG60ZNV256GTOSHIBAX9ZS10XQTXYZAGGA41040Fixed"
      "ST1000DM003-1CH162Z1D2K3L4CC438192Fixed"
      "Intel64 Family 6 Model 63 Stepping 2BFEBFBFF000306F2"
      "Intel64 Family 6 Model 63 Stepping 4BFEBFBFF000306F4"
      "1799861332";                             // 0x7A47A30F ^ 0x1100175B
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
}

TEST(MachineIdentity, ThisComputerGivesTheSameIdentityTwice) {
  char first[kMachineIdentitySize];
  char second[kMachineIdentitySize];
  int a = CollectMachineIdentity(first, sizeof(first));
  int b = CollectMachineIdentity(second, sizeof(second));
  ASSERT_GT(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(first, second);
  // And a second reader of the same machine agrees with the process-wide one.
  char third[kMachineIdentitySize];
  EXPECT_EQ(MachineIdentity(LinuxIdentitySources(LinuxMachineSources())).Collect(third, sizeof(third)), a);
  EXPECT_STREQ(first, third);
}

}  // namespace
