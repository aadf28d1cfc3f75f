#include <gtest/gtest.h>

#include "certificates/token_modules.h"

namespace {

TEST(TokenModules, TypesIndexTheModuleList) {
  EXPECT_EQ(Keylib::TokenModuleName(Keylib::TokenETokenJaCarta), "etpkcs11.dll");
  EXPECT_EQ(Keylib::TokenModuleName(Keylib::TokenRutoken), "rtPKCS11.dll");
  EXPECT_EQ(Keylib::TokenModuleName(Keylib::TokenIsbc), "isbc_pkcs11_main.dll");
  EXPECT_EQ(Keylib::TokenModuleList.size(), 3u);
  EXPECT_EQ(Keylib::TokenModuleFirstChoice, "jcPKCS11-2.dll");
}

TEST(TokenModules, TypesOutsideTheListHaveNoModule) {
  EXPECT_FALSE(Keylib::TokenModuleName(-1));
  EXPECT_FALSE(Keylib::TokenModuleName(3));
}

}  // namespace
