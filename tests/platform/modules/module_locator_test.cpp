#include "platform/modules/module_locator.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/modules/module_loader.h"

namespace {

struct NameCase {
  const char* moduleName;
  const char* linuxName;
  const char* variable;
};

TEST(ModuleLocator, MapsEachModuleNameToItsLinuxModuleAndVariable) {
  const NameCase cases[] = {
      {"jcPKCS11-2.dll", "libjcPKCS11-2.so", "TROVAX_MODULE_JCPKCS11_2_DLL"},
      {"etpkcs11.dll", "libeTPkcs11.so", "TROVAX_MODULE_ETPKCS11_DLL"},
      {"rtPKCS11.dll", "librtpkcs11ecp.so", "TROVAX_MODULE_RTPKCS11_DLL"},
      {"ktPKCS11ECP.dll", "libktpkcs11ecp.so", "TROVAX_MODULE_KTPKCS11ECP_DLL"},
      {"isbc_pkcs11_main.dll", "libisbc_pkcs11_main.so", "TROVAX_MODULE_ISBC_PKCS11_MAIN_DLL"},
      {"RTPKCS11.DLL", "librtpkcs11ecp.so", "TROVAX_MODULE_RTPKCS11_DLL"},
      {"vendor.dll", "libvendor.so", "TROVAX_MODULE_VENDOR_DLL"},
      {"libsofthsm2.so", "libsofthsm2.so", "TROVAX_MODULE_LIBSOFTHSM2_SO"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.moduleName);
    EXPECT_EQ(LinuxModuleName(c.moduleName), c.linuxName);
    EXPECT_EQ(ModuleOverrideVariable(c.moduleName), c.variable);
  }
}

class Locator : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TROVAX_MODULE_RTPKCS11_DLL");
    SetModuleLocationHook(nullptr);
  }
  static std::optional<std::string> Deployment(std::string_view name) {
    if (name == "rtPKCS11.dll") return std::string("/opt/vendor/librtpkcs11ecp.so");
    return std::nullopt;
  }
};

TEST_F(Locator, WithoutOverrideTriesTheProgramFolderThenTheLibraryPath) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(ModuleCandidates("rtPKCS11.dll"),
            (std::vector<std::string>{folder + "/librtpkcs11ecp.so", "librtpkcs11ecp.so"}));
}

TEST_F(Locator, AnOverrideIsTheOnlyCandidateAndTheEnvironmentComesFirst) {
  SetModuleLocationHook(Deployment);
  EXPECT_EQ(ModuleCandidates("rtPKCS11.dll"),
            std::vector<std::string>{"/opt/vendor/librtpkcs11ecp.so"});
  setenv("TROVAX_MODULE_RTPKCS11_DLL", "/tmp/mine.so", 1);
  EXPECT_EQ(ModuleCandidates("rtPKCS11.dll"), std::vector<std::string>{"/tmp/mine.so"});
  // An empty variable is no override.
  setenv("TROVAX_MODULE_RTPKCS11_DLL", "", 1);
  EXPECT_EQ(ModuleCandidates("rtPKCS11.dll"),
            std::vector<std::string>{"/opt/vendor/librtpkcs11ecp.so"});
}

TEST_F(Locator, APathIsItsOwnOnlyCandidate) {
  setenv("TROVAX_MODULE_RTPKCS11_DLL", "/tmp/mine.so", 1);
  EXPECT_EQ(ModuleCandidates("/usr/lib/x/rtPKCS11.dll"),
            std::vector<std::string>{"/usr/lib/x/rtPKCS11.dll"});
  EXPECT_TRUE(ModuleCandidates("").empty());
}

TEST(ModuleLoader, LoadsFromTheLibraryPathAndFindsSymbols) {
  HMODULE module = LoadLibraryA("libm.so.6");
  ASSERT_NE(module, nullptr) << LastModuleLoadError();
  EXPECT_NE(GetProcAddress(module, "cos"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NoSuchSymbolAnywhere"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoader, AMissingModuleGivesNullAndSaysWhy) {
  setenv("TROVAX_MODULE_RTPKCS11_DLL", "/nonexistent/librt.so", 1);
  EXPECT_EQ(LoadLibraryA("rtPKCS11.dll"), nullptr);
  EXPECT_NE(LastModuleLoadError().find("/nonexistent/librt.so"), std::string::npos);
  unsetenv("TROVAX_MODULE_RTPKCS11_DLL");
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
