#include <gtest/gtest.h>

#include <string>

#include "signature/frame/library.h"
#include "signature/frame/radix64.h"

namespace {

std::string Card(uint32_t serial, const std::string& userId) {
  char out[256];
  int n = FormatKeyParams(out, sizeof out, serial, userId.c_str());
  EXPECT_GT(n, 0);
  return std::string(out, static_cast<size_t>(n > 0 ? n : 0));
}

// A card text with its checksum computed over whatever body is given.
std::string Sealed(const std::string& body) {
  // The checksum of a card is the armour checksum of the same bytes.
  std::string out(body.size() * 2 + 16, '\0');
  int n = Radix64Encode(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size()),
                        out.data(), static_cast<int>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(n));
  return body + out.substr(out.rfind('\n') + 1);
}

TEST(KeyCard, FormatsTheExample) {
  EXPECT_EQ(Card(1, "abc"), "Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2Wi");
}

TEST(KeyCard, FormatReturnsZeroWhenItDoesNotFit) {
  const std::string full = Card(1, "abc");
  char out[128];
  for (int capacity = 0; capacity <= static_cast<int>(full.size()); ++capacity) {
    EXPECT_EQ(FormatKeyParams(out, capacity, 1, "abc"), 0) << capacity;
  }
  EXPECT_EQ(FormatKeyParams(out, static_cast<int>(full.size()) + 1, 1, "abc"), static_cast<int>(full.size()));
}

struct ParseCase {
  const char* name;
  std::string text;
  int rc;
  uint32_t serial;
  std::string userId;
};

TEST(KeyCard, ParseTable) {
  const std::string example = "Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2Wi";
  const std::string id25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const ParseCase cases[] = {
      {"example", example, 0, 1, "abc"},
      {"trailing line end", example + "\r\n", ERR_BAD_KEY_CARD, 0, ""},
      {"bad checksum", "Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2Wj", ERR_BAD_KEY_CARD, 1, "abc"},
      {"invalid checksum character", "Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2W*", ERR_BAD_KEY_CARD, 1, "abc"},
      {"long identifier cut to 20", Card(77, id25), 0, 77, id25.substr(0, 20)},
      {"largest serial", Card(4294967295u, "u"), 0, 2147483647u, "u"},
      {"serial in range", Card(2147483647u, "u"), 0, 2147483647u, "u"},
      {"signed serial", Sealed("Version: 01\r\nUser ID: u\r\nUser Key:  -5\r\n"), 0, static_cast<uint32_t>(-5), "u"},
      {"serial with text after it", Sealed("Version: 01\r\nUser ID: u\r\nUser Key: 12x\r\n"), 0, 12, "u"},
      {"no user key line", Sealed("Version: 01\r\nUser ID: u\r\n"), ERR_BAD_KEY_CARD, 0, "u"},
      {"wrong version", Sealed("Version: 02\r\nUser ID: u\r\nUser Key: 1\r\n"), ERR_BAD_KEY_CARD, 0, ""},
      {"no checksum", "Version: 01\r\nUser ID: u\r\nUser Key: 1\r\n", ERR_BAD_KEY_CARD, 0, ""},
      {"first character '='", "=E2Wi", ERR_BAD_KEY_CARD, 0, ""},
      {"empty", "", ERR_BAD_KEY_CARD, 0, ""},
      {"checksum of three characters", "Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2W", ERR_BAD_KEY_CARD, 0, ""},
  };
  for (const auto& c : cases) {
    uint32_t serial = 0;
    char userId[21] = {};
    int rc = ParseKeyParams(c.text.data(), static_cast<int>(c.text.size()), &serial, userId);
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_EQ(serial, c.serial) << c.name;
    EXPECT_EQ(std::string(userId), c.userId) << c.name;
  }
}

TEST(KeyCard, ParseNeedsBothOutputsAndReadsNulTerminatedText) {
  uint32_t serial = 0;
  char userId[21] = {};
  EXPECT_EQ(ParseKeyParams("x", -1, nullptr, userId), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ParseKeyParams("x", -1, &serial, nullptr), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ParseKeyParams("Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2Wi", -1, &serial, userId), 0);
  EXPECT_EQ(serial, 1u);
}

}  // namespace
