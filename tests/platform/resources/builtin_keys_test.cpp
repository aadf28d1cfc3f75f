#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/resources/deployment_data.h"
#include "platform/resources/string_table.h"
#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

// The shipped deployment data holds a public-key document under every built-in key
// entry; each must open as the key its entry names, read through the same 2048-byte
// buffer the import uses. Entry 7 is the foreign network's key, whose document is of the
// foreign kind that no import accepts.
TEST(BuiltInKeys, EveryShippedEntryOpensAsItsPublicKey) {
  TempDir dir;
  std::string missing = dir.file("no-deployment.strings");
  setenv("TROVAX_DEPLOYMENT", missing.c_str(), 1);
  ASSERT_TRUE(ReloadDeploymentData().ok);
  ASSERT_EQ(CryptoLibInit(), 0);
  for (unsigned id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 14u, 15u, 16u, 17u, 18u}) {
    char text[2048] = {};
    int length = LoadStringA(id, text, sizeof text);
    ASSERT_GT(length, 0) << id;
    EXPECT_LT(length, 2047) << id;  // not cut by the buffer
    KeyHandle key{};
    if (id == 7) {
      EXPECT_EQ(std::string(text + 10, 2), "A1");
      EXPECT_NE(OpenPublicKey(RsarefEngine, text, length, 90000000u + id, &key, nullptr), 0);
      continue;
    }
    ASSERT_EQ(OpenPublicKey(RsarefEngine, text, length, 90000000u + id, &key, nullptr), 0) << id;
    EXPECT_EQ(key.kind, KeyKindPublic);
    EXPECT_EQ(std::string(key.userId), "DEMONET" + std::string(id < 10 ? "0" : "") + std::to_string(id));
    EXPECT_EQ(CloseKey(&key), 0);
  }
  CryptoLibDone();
  unsetenv("TROVAX_DEPLOYMENT");
  (void)ReloadDeploymentData();
}

}  // namespace
