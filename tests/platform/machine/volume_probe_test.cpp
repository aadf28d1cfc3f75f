#include "platform/machine/volume_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(VolumeProbe, FoldsTheFileSystemIdOfTheRoot) {
  MachineSources sources;
  sources.root = "/some/root";
  std::string asked;
  sources.fileSystemId = [&](const std::string& path) -> std::optional<std::array<uint32_t, 2>> {
    asked = path;
    return std::array<uint32_t, 2>{0x7a47a30f, 0x1100175b};
  };
  EXPECT_EQ(ReadSystemVolumeSerial(sources), 0x7a47a30fu ^ 0x1100175bu);
  EXPECT_EQ(asked, "/some/root");

  sources.fileSystemId = [](const std::string&) -> std::optional<std::array<uint32_t, 2>> {
    return std::nullopt;
  };
  EXPECT_FALSE(ReadSystemVolumeSerial(sources));
  sources.fileSystemId = nullptr;
  EXPECT_FALSE(ReadSystemVolumeSerial(sources));
}

TEST(VolumeProbe, RealStatfsIsStable) {
  auto first = StatfsFileSystemId("/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, StatfsFileSystemId("/"));
  EXPECT_FALSE(StatfsFileSystemId("/no/such/folder/here"));
}

}  // namespace
