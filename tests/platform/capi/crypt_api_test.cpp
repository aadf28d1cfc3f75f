#include <gtest/gtest.h>

#include <vector>

#include "platform/capi/crypt_api.h"

namespace {

HCRYPTPROV AcquireVerifyContext() {
  HCRYPTPROV provider = nullptr;
  EXPECT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_NE(provider, nullptr);
  return provider;
}

TEST(CryptContext, VerifyContextDrawsFromTheSystemGenerator) {
  HCRYPTPROV provider = AcquireVerifyContext();
  std::vector<BYTE> first(408, 0), second(408, 0);
  ASSERT_TRUE(CryptGenRandom(provider, 408, first.data()));
  ASSERT_TRUE(CryptGenRandom(provider, 408, second.data()));
  EXPECT_NE(first, std::vector<BYTE>(408, 0));
  EXPECT_NE(first, second);
  EXPECT_TRUE(CryptGenRandom(provider, 0, nullptr));
  EXPECT_EQ(CryptLastError(), CRYPT_OK);
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(CryptContext, RequestsThisLayerDoesNotServeAreRefused) {
  struct Case {
    const char* name;
    LPCSTR container;
    LPCSTR providerName;
    DWORD type;
    DWORD flags;
    DWORD reason;
  } cases[] = {
      {"provider type other than PROV_RSA_FULL", nullptr, nullptr, 24, CRYPT_VERIFYCONTEXT, NTE_BAD_PROV_TYPE},
      {"named provider", nullptr, "Some CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET},
      {"key container", "quilo-1-2", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
      {"no verify flag", nullptr, nullptr, PROV_RSA_FULL, 0, NTE_BAD_FLAGS},
      {"new key set", nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, NTE_BAD_FLAGS},
  };
  for (const Case& c : cases) {
    HCRYPTPROV provider = reinterpret_cast<HCRYPTPROV>(0x1234);
    EXPECT_FALSE(CryptAcquireContextA(&provider, c.container, c.providerName, c.type, c.flags)) << c.name;
    EXPECT_EQ(provider, nullptr) << c.name;
    EXPECT_EQ(CryptLastError(), c.reason) << c.name;
  }
  EXPECT_FALSE(CryptAcquireContextA(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(CryptLastError(), ERROR_INVALID_PARAMETER);

  HCRYPTPROV silent = nullptr;
  EXPECT_TRUE(CryptAcquireContextA(&silent, "", "", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
  EXPECT_TRUE(CryptReleaseContext(silent, 0));
}

TEST(CryptContext, ReleasedOrMadeUpHandlesAreRefused) {
  HCRYPTPROV provider = AcquireVerifyContext();
  EXPECT_FALSE(CryptReleaseContext(provider, 1));
  EXPECT_EQ(CryptLastError(), NTE_BAD_FLAGS);
  EXPECT_TRUE(CryptReleaseContext(provider, 0));

  BYTE byte = 0;
  EXPECT_FALSE(CryptReleaseContext(provider, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
  EXPECT_FALSE(CryptGenRandom(provider, 1, &byte));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
  EXPECT_FALSE(CryptGenRandom(nullptr, 1, &byte));
  EXPECT_FALSE(CryptReleaseContext(nullptr, 0));

  HCRYPTPROV open = AcquireVerifyContext();
  EXPECT_FALSE(CryptGenRandom(open, 4, nullptr));
  EXPECT_EQ(CryptLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CryptReleaseContext(open, 0));
}

CapiCall g_failing;
bool FailOne(CapiCall call) { return call == g_failing; }

TEST(CryptContext, FailureHookFailsTheChosenCall) {
  for (CapiCall call : {CapiCall::AcquireContext, CapiCall::GenRandom, CapiCall::ReleaseContext}) {
    HCRYPTPROV provider = AcquireVerifyContext();
    g_failing = call;
    ASSERT_EQ(SetCapiFailureHookForTesting(FailOne), nullptr);
    HCRYPTPROV other = nullptr;
    BYTE byte = 0;
    EXPECT_EQ(CryptAcquireContextA(&other, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
              call != CapiCall::AcquireContext);
    EXPECT_EQ(CryptGenRandom(provider, 1, &byte), call != CapiCall::GenRandom);
    EXPECT_EQ(CryptReleaseContext(provider, 0), call != CapiCall::ReleaseContext);
    EXPECT_EQ(CryptLastError(), call == CapiCall::ReleaseContext ? NTE_FAIL : CRYPT_OK);
    EXPECT_EQ(SetCapiFailureHookForTesting(nullptr), &FailOne);
    if (call == CapiCall::ReleaseContext) {
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    }
    if (other) {
      EXPECT_TRUE(CryptReleaseContext(other, 0));
    }
  }
}

}  // namespace
