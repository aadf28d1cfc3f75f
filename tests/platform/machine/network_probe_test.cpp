#include "platform/machine/network_probe.h"

#include <gtest/gtest.h>

#include "tests/platform/machine/fake_sysfs.h"

namespace {

TEST(NetworkProbe, EthernetAdaptersInNameOrder) {
  FakeSysfs tree;
  auto adapter = [&](const std::string& name, const char* type, const char* address) {
    tree.File("sys/class/net/" + name + "/type", std::string(type) + "\n");
    tree.File("sys/class/net/" + name + "/address", std::string(address) + "\n");
  };
  adapter("wlp2s0", "1", "a4:C3:f0:12:34:56");
  adapter("enp0s31f6", "1", "54:e1:ad:00:00:01");
  adapter("lo", "772", "00:00:00:00:00:00");
  adapter("wg0", "65534", "");
  adapter("broken0", "1", "54:e1:ad:00:00");
  MachineSources sources;
  sources.root = tree.root();
  auto addresses = ReadAdapterAddresses(sources);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0], (AdapterAddress{0x54, 0xE1, 0xAD, 0x00, 0x00, 0x01}));
  EXPECT_EQ(addresses[1], (AdapterAddress{0xA4, 0xC3, 0xF0, 0x12, 0x34, 0x56}));
}

}  // namespace
