#include "platform/machine/cpu_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/machine/fake_sysfs.h"

namespace {

std::string CpuInfo(const std::vector<std::pair<int, int>>& processorsAndPackages) {
  std::string text;
  for (auto [cpu, package] : processorsAndPackages) {
    text += "processor\t: " + std::to_string(cpu) + "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n";
    if (package >= 0) text += "physical id\t: " + std::to_string(package) + "\n";
    text += "flags\t\t: fpu vme de pse\n\n";
  }
  return text;
}

TEST(CpuProbe, OneProcessorPerPackageInPackageOrder) {
  // Two sockets whose processors interleave, listed package 1 first.
  EXPECT_EQ(PackageProcessors(CpuInfo({{1, 1}, {0, 0}, {3, 1}, {2, 0}})), (std::vector<int>{0, 1}));
  EXPECT_EQ(PackageProcessors(CpuInfo({{4, 1}, {5, 0}, {6, 1}, {7, 0}})), (std::vector<int>{5, 4}));
  // Without "physical id" every processor is in one package.
  EXPECT_EQ(PackageProcessors(CpuInfo({{0, -1}, {1, -1}})), (std::vector<int>{0}));
  EXPECT_TRUE(PackageProcessors("").empty());
}

TEST(CpuProbe, DescriptionAsWindowsFormsIt) {
  struct Case {
    const char* vendor;
    uint32_t signature;
    const char* description;
  };
  const Case cases[] = {
      {"GenuineIntel", 0x000906EA, "Intel64 Family 6 Model 158 Stepping 10"},
      {"GenuineIntel", 0x000A0671, "Intel64 Family 6 Model 167 Stepping 1"},
      {"AuthenticAMD", 0x00870F10, "AMD64 Family 23 Model 113 Stepping 0"},
      {"AuthenticAMD", 0x00A20F12, "AMD64 Family 25 Model 33 Stepping 2"},
      {"HygonGenuine", 0x00900F01, "AMD64 Family 24 Model 0 Stepping 1"},
      // Extended model bits count only for base families 6 and 15.
      {"GenuineIntel", 0x00010543, "Intel64 Family 5 Model 4 Stepping 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessorDescription(c.vendor, c.signature), c.description) << std::hex << c.signature;
  }
  EXPECT_EQ(ProcessorIdText(0xBFEBFBFF, 0x000906EA), "BFEBFBFF000906EA");
  EXPECT_EQ(ProcessorIdText(0x0F8BFBFF, 0x00000F41), "0F8BFBFF00000F41");
}

CpuidRegisters Leaf0(const char* vendor) {
  CpuidRegisters r;
  r.eax = 0x16;
  std::memcpy(&r.ebx, vendor, 4);
  std::memcpy(&r.edx, vendor + 4, 4);
  std::memcpy(&r.ecx, vendor + 8, 4);
  return r;
}

TEST(CpuProbe, TwoSocketsReadOnTheirOwnProcessors) {
  FakeSysfs tree;
  tree.File("proc/cpuinfo", CpuInfo({{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
  std::vector<int> asked;
  MachineSources sources;
  sources.root = tree.root();
  // Package 1 holds a later stepping, as mixed-stepping servers may.
  sources.cpuid = [&](int cpu, uint32_t leaf) -> std::optional<CpuidRegisters> {
    asked.push_back(cpu);
    if (leaf == 0) return Leaf0("GenuineIntel");
    CpuidRegisters r;
    r.eax = cpu == 0 ? 0x00050654 : 0x00050657;
    r.edx = 0xBFEBFBFF;
    return r;
  };
  auto records = ReadProcessors(sources);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].description, "Intel64 Family 6 Model 85 Stepping 4");
  EXPECT_EQ(records[0].processorId, "BFEBFBFF00050654");
  EXPECT_EQ(records[1].description, "Intel64 Family 6 Model 85 Stepping 7");
  EXPECT_EQ(records[1].processorId, "BFEBFBFF00050657");
  EXPECT_EQ(asked, (std::vector<int>{0, 0, 1, 1}));
}

TEST(CpuProbe, PackagesWithoutCpuidOrWithoutCpuinfoGiveNothing) {
  FakeSysfs tree;
  MachineSources sources;
  sources.root = tree.root();
  sources.cpuid = [](int, uint32_t) -> std::optional<CpuidRegisters> { return Leaf0("GenuineIntel"); };
  EXPECT_TRUE(ReadProcessors(sources).empty());  // no /proc/cpuinfo

  tree.File("proc/cpuinfo", CpuInfo({{0, 0}, {1, 1}}));
  sources.cpuid = [](int cpu, uint32_t leaf) -> std::optional<CpuidRegisters> {
    if (cpu == 0) return std::nullopt;
    return leaf == 0 ? Leaf0("AuthenticAMD") : CpuidRegisters{0x00870F10, 0, 0, 0x178BFBFF};
  };
  auto records = ReadProcessors(sources);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].description, "AMD64 Family 23 Model 113 Stepping 0");
  EXPECT_EQ(records[0].processorId, "178BFBFF00870F10");
}

TEST(CpuProbe, RealCpuidAgreesWithTheKernel) {
#if defined(__x86_64__)
  auto leaf0 = RunCpuidOn(0, 0);
  auto leaf1 = RunCpuidOn(0, 1);
  ASSERT_TRUE(leaf0 && leaf1);
  auto records = ReadProcessors(LinuxMachineSources());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].processorId, ProcessorIdText(leaf1->edx, leaf1->eax));
  EXPECT_TRUE(records[0].description.starts_with("Intel64 Family ") ||
              records[0].description.starts_with("AMD64 Family "));
  EXPECT_FALSE(RunCpuidOn(0, 0x7FFFFFFF));  // above the highest basic leaf
#else
  GTEST_SKIP() << "CPUID is an x86 instruction";
#endif
}

}  // namespace
