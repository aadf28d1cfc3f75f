#include "signature/keys/key_marker.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KeyMarkerTest, Crc16IsCrc16Arc) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0xBB3D, Crc16(check, sizeof(check), 0));  // the catalogue's check value
  EXPECT_EQ(0x1234, Crc16(check, 0, 0x1234));
}

TEST(KeyMarkerTest, SeedFollowsTheEngineFamily) {
  uint8_t field[20] = {'a', 'b', 'c'};
  const uint16_t token = Crc16(field, sizeof(field), 0xBD63);
  const uint16_t other = Crc16(field, sizeof(field), 0xF7D6);
  ASSERT_NE(token, other);
  struct Case {
    int engine;
    uint16_t expected;
  } cases[] = {{0, other}, {1, other}, {2, token}, {3, other}, {4, token}, {5, other}, {6, other}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, KeyMarker("abc", c.engine)) << c.engine;
  // Only the identifier's first 20 characters count.
  EXPECT_EQ(KeyMarker("abcdefghijklmnopqrst", 0), KeyMarker("abcdefghijklmnopqrstuvw", 0));
}

TEST(KeyMarkerTest, CheckSetsTheFlagForTheTokenSeedOnly) {
  KeyMaterial m{};
  std::strcpy(m.userId, "owner");
  KeyHandle key{};
  m.marker = KeyMarker("owner", EtTokenEngine);
  CheckKeyMarker(&m, &key);
  EXPECT_EQ(KeyFlagMarkerMatched, key.flags);
  key.flags = 0;
  m.marker = KeyMarker("owner", RsarefEngine);
  CheckKeyMarker(&m, &key);
  EXPECT_EQ(0u, key.flags);
}
