// Named key containers: created, opened and deleted by CryptAcquireContextA.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/capi/crypt_api.h"

namespace {

bool Exists(const std::string& name) {
  const std::vector<std::string> names = CapiContainerNamesForTesting();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(CryptContainers, LifecycleOfANamedContainer) {
  const char* name = "quilo-7-11234";
  HCRYPTPROV provider = nullptr;
  struct Step {
    const char* what;
    DWORD flags;
    bool succeeds;
    DWORD reason;
    bool existsAfter;
  } steps[] = {
      {"open a missing container", 0, false, NTE_BAD_KEYSET, false},
      {"delete a missing container", CRYPT_DELETEKEYSET, false, NTE_BAD_KEYSET, false},
      {"create it", CRYPT_NEWKEYSET, true, CRYPT_OK, true},
      {"create it again", CRYPT_NEWKEYSET, false, NTE_EXISTS, true},
      {"open it", 0, true, CRYPT_OK, true},
      {"both actions at once", CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, false, NTE_BAD_FLAGS, true},
      {"an unknown flag", CRYPT_MACHINE_KEYSET, false, NTE_BAD_FLAGS, true},
      {"delete it", CRYPT_DELETEKEYSET, true, CRYPT_OK, false},
      {"open it after deletion", 0, false, NTE_BAD_KEYSET, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(CryptAcquireContextA(&provider, name, nullptr, PROV_RSA_FULL, step.flags) != 0, step.succeeds)
        << step.what;
    EXPECT_EQ(CryptLastError(), step.reason) << step.what;
    EXPECT_EQ(Exists(name), step.existsAfter) << step.what;
    // A deletion hands out no context.
    if (step.flags == CRYPT_DELETEKEYSET || !step.succeeds) {
      EXPECT_EQ(provider, nullptr) << step.what;
    }
    if (provider) {
      EXPECT_TRUE(CryptReleaseContext(provider, 0)) << step.what;
      provider = nullptr;
    }
  }
}

TEST(CryptContainers, ReleasingAContextKeepsItsContainer) {
  HCRYPTPROV first = nullptr, second = nullptr;
  ASSERT_TRUE(CryptAcquireContextA(&first, "a", "", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  ASSERT_TRUE(CryptAcquireContextA(&second, "b", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT));
  EXPECT_EQ(CapiContainerNamesForTesting(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(CryptReleaseContext(first, 0));
  EXPECT_TRUE(CryptReleaseContext(second, 0));
  EXPECT_EQ(CapiContainerNamesForTesting().size(), 2u);
  HCRYPTPROV none = nullptr;
  EXPECT_TRUE(CryptAcquireContextA(&none, "a", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_TRUE(CryptAcquireContextA(&none, "b", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_TRUE(CapiContainerNamesForTesting().empty());
}

}  // namespace
