/*
 * Tests how Config saves its settings to and loads them from a registry store, and how it reads an
 * ini file. The fixture redirects the store to a file in a temporary folder and makes a "work"
 * folder there the current one, so default paths equal that folder. SaveAndReload saves through
 * one object and reads back through another, so a check sees only what reached the store. The
 * cases cover the defaults of an empty store, which fields come back under which flags, the raw
 * value names and types in the file, unwritten passwords, missing or wrongly typed values, a
 * failed save, the shared instance and LoadIni.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app/settings/config.h"
#include "platform/registry/profile.h"
#include "tests/support/temp_dir.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = dir_.file("registry.reg");
    // The store file must be redirected before any Load or Save runs; the third argument 1
    // overwrites a value left in the environment.
    setenv("TROVAX_REGISTRY_FILE", registry_.c_str(), 1);
    SetRegistryKey("Varnholt");
    SetProfileAppName("trovax");
    // The caller's folder is kept so TearDown can return to it.
    saved_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.path() / "work");
    std::filesystem::current_path(dir_.path() / "work");
    // Read only after the change of folder, because Config fills its default paths from the
    // current folder and the tests compare against this string.
    here_ = std::filesystem::current_path().string();
  }
  void TearDown() override {
    // Leaves the temporary folder before dir_ is destroyed with the fixture.
    std::filesystem::current_path(saved_);
    unsetenv("TROVAX_REGISTRY_FILE");
  }

  // A config saved with `change` applied, then loaded by a fresh object.
  template <typename Change>
  Config SaveAndReload(Change change) {
    // Two separate objects, so nothing left in memory by the first can make a field look as if it
    // came back from the store.
    Config first;
    first.Load();
    change(first);
    FileResult saved = first.Save();
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(saved.ok) << saved.error;
    Config second;
    second.Load();
    return second;
  }

  TempDir dir_;
  std::string registry_;
  std::string here_;
  std::filesystem::path saved_;
};

TEST_F(ConfigTest, EmptyStoreGivesTheDefaults) {
  // The two clock readings bracket Load, which takes the default certificate start from the
  // current time.
  int64_t before = std::time(nullptr);
  Config c;
  c.Load();
  int64_t after = std::time(nullptr);
  // With an empty store, all four paths fall back to the working folder held in here_.
  EXPECT_EQ(c.TrovaxFolder, here_);
  EXPECT_EQ(c.ImpKeyFolder, here_);
  EXPECT_EQ(c.CardKeyFile, here_);
  EXPECT_EQ(c.importKeyFile, here_);
  EXPECT_EQ(c.keyLength, 1);
  EXPECT_EQ(c.HardArchor, 1);
  EXPECT_EQ(c.currentPage, 1);
  // The options 1047, 1049, 1051 and 1055 on, the others off.
  EXPECT_EQ(c.addKeyCard2Path, 1);
  EXPECT_EQ(c.openFolder, 1);
  EXPECT_EQ(c.importKey, 1);
  EXPECT_EQ(c.copyPath, 1);
  EXPECT_EQ(c.savePath, 0);
  EXPECT_EQ(c.saveCardPath, 0);
  EXPECT_EQ(c.extendedInt, 0);
  EXPECT_EQ(c.useProxy, 0);
  EXPECT_EQ(c.useAdminToken, 0);
  EXPECT_EQ(c.country, 0);
  EXPECT_EQ(c.engine, 0);
  EXPECT_EQ(c.keyCardSource, 0);
  EXPECT_FALSE(c.startedByQuentrix);
  EXPECT_EQ(c.keySize, 0);
  EXPECT_FALSE(c.showServerErrors);
  // The default end lies 31536000 seconds (365 × 86400) after the start, so it is checked against
  // the same bracket shifted by that amount.
  EXPECT_GE(c.cert.notBefore, before);
  EXPECT_LE(c.cert.notBefore, after);
  EXPECT_GE(c.cert.notAfter, before + 31536000);
  EXPECT_LE(c.cert.notAfter, after + 31536000);
  EXPECT_EQ(c.cert.serial, 0);
  EXPECT_TRUE(c.proxyPassword.empty());
}

TEST_F(ConfigTest, RoundTrips) {
  struct Case {
    const char* what;
    void (*change)(Config&);
    void (*check)(const Config&, const std::string& here);
  } const cases[] = {
      {"key length without the enhanced interface",
       [](Config& c) { c.extendedInt = 0; c.keyLength = 0; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.keyLength, 1); }},
      {"key length with the enhanced interface",
       [](Config& c) { c.extendedInt = 1; c.keyLength = 0; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.keyLength, 0); }},
      {"folders without savePath",
       [](Config& c) { c.savePath = 0; c.TrovaxFolder = "/keys"; c.ImpKeyFolder = "/imp"; },
       [](const Config& c, const std::string& here) {
         // With savePath 0, the folders come back as the working folder although Save writes them
         // (see StoredValueNamesAndTypes).
         EXPECT_EQ(c.TrovaxFolder, here);
         EXPECT_EQ(c.ImpKeyFolder, here);
       }},
      {"key-card file back, folders not",
       [](Config& c) { c.saveCardPath = 1; c.savePath = 0; c.TrovaxFolder = "/keys"; c.CardKeyFile = "/c/a.dat"; },
       [](const Config& c, const std::string& here) {
         // saveCardPath and savePath act separately: here the key-card file is restored while the
         // folder falls back to the working folder.
         EXPECT_EQ(c.CardKeyFile, "/c/a.dat");
         EXPECT_EQ(c.TrovaxFolder, here);
       }},
      {"folders back, key-card file not",
       [](Config& c) { c.saveCardPath = 0; c.savePath = 1; c.TrovaxFolder = "/keys"; c.ImpKeyFolder = "/imp"; c.CardKeyFile = "/c/a.dat"; },
       [](const Config& c, const std::string& here) {
         // The reverse case: folders restored, the key-card file back to the working folder.
         EXPECT_EQ(c.CardKeyFile, here);
         EXPECT_EQ(c.TrovaxFolder, "/keys");
         EXPECT_EQ(c.ImpKeyFolder, "/imp");
       }},
      {"the public-key file always comes back",
       [](Config& c) { c.importKeyFile = "/in/bank.iks"; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.importKeyFile, "/in/bank.iks"); }},
      {"no link choice made",
       [](Config& c) { c.HardArchor = -1; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.HardArchor, -1); }},
      {"a time past 2038 but before 2106",
       [](Config& c) { c.cert.notAfter = 4000000000LL; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.cert.notAfter, 4000000000LL); }},
      {"a time beyond 2106 keeps only its low 32 bits",
       [](Config& c) { c.cert.notAfter = (int64_t(1) << 32) + 1000; c.cert.notBefore = 1700000000; },
       [](const Config& c, const std::string&) {
         // (1 << 32) + 1000 = 4294968296 is held in 32 bits, so only 1000 returns; 1700000000 fits
         // and returns unchanged. The case before, 4000000000, is above the signed 32-bit maximum
         // but below 2^32, and returns whole.
         EXPECT_EQ(c.cert.notAfter, 1000);
         EXPECT_EQ(c.cert.notBefore, 1700000000);
       }},
      {"certificate subject and serial",
       [](Config& c) { c.cert.serial = 42; c.cert.subject[0] = "RU"; c.cert.subject[1] = "Москва"; c.cert.subject[4] = "cn"; },
       [](const Config& c, const std::string&) {
         EXPECT_EQ(c.cert.serial, 42);
         EXPECT_EQ(c.cert.subject[0], "RU");
         EXPECT_EQ(c.cert.subject[1], "Москва");
         // Only some subject slots are kept in the store; slot 4 is set but reloads empty.
         EXPECT_EQ(c.cert.subject[4], "");  // not stored
       }},
      {"options and proxy",
       [](Config& c) { c.country = 2; c.copyPath = 0; c.importKey = 0; c.openFolder = 0; c.addKeyCard2Path = 0; c.engine = 3; c.useProxy = 1; c.proxyAddress = "proxy:3128"; c.proxyLogin = "anna"; },
       [](const Config& c, const std::string&) {
         EXPECT_EQ(c.country, 2);
         EXPECT_EQ(c.copyPath + c.importKey + c.openFolder + c.addKeyCard2Path, 0);
         EXPECT_EQ(c.engine, 3);
         EXPECT_EQ(c.useProxy, 1);
         EXPECT_EQ(c.proxyAddress, "proxy:3128");
         EXPECT_EQ(c.proxyLogin, "anna");
       }},
      {"useAdminToken is saved but never read back",
       [](Config& c) { c.useAdminToken = 1; },
       [](const Config& c, const std::string&) { EXPECT_EQ(c.useAdminToken, 0); }},
  };
  // Removing the store file first keeps each case from seeing values saved by an earlier one, and
  // SCOPED_TRACE tags any failure with the case's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(registry_);
    Config loaded = SaveAndReload(c.change);
    c.check(loaded, here_);
  }
}

// Reads the store file's raw text to check the key path, value names and encodings that Save
// writes.
TEST_F(ConfigTest, StoredValueNamesAndTypes) {
  SaveAndReload([](Config& c) {
    c.HardArchor = -1;
    c.cert.subject[0] = "RU";
    c.savePath = 0;
    c.TrovaxFolder = "/run/folder";
  });
  std::string text = ReadFileBytes(registry_);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Varnholt\\trovax\\Trovax]"), std::string::npos);
  // HardArchor -1 is stored as a DWORD, whose two's-complement form is ffffffff.
  EXPECT_NE(text.find("\"HardArchor\"=dword:ffffffff"), std::string::npos);
  EXPECT_NE(text.find("\"certSubjectContry\"=\"RU\""), std::string::npos);
  // The folder is written whatever savePath says.
  EXPECT_NE(text.find("\"TrovaxFolder\"=\"/run/folder\""), std::string::npos);
  for (const char* name : {"TrovaxFolder", "ImpKeyFolder", "CardKeyFile", "importKeyFile", "country", "copyPath",
                           "importKey", "openFolder", "addKeyCard2Path", "savePath", "saveCardPath",
                           "extendedInt", "engine", "keyLength", "useProxy", "proxyAddress", "proxyLogin",
                           "useAdminToken", "certNotBefore", "certNotAfter", "certSubjectLocality",
                           "certSerialNumber"}) {
    // A quoted name followed by "=" is how each value appears in the file, so finding it proves
    // that the value was written.
    EXPECT_NE(text.find(std::string("\"") + name + "\"="), std::string::npos) << name;
  }
}

TEST_F(ConfigTest, ProxyPasswordIsNeverWritten) {
  Config reloaded = SaveAndReload([](Config& c) {
    c.proxyPassword.assign("s3cret-proxy");
    c.cardPassword.assign("s3cret-card");
  });
  std::string text = ReadFileBytes(registry_);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // "assword" matches both "Password" and "password", so no value name for either password may
  // reach the file.
  EXPECT_EQ(text.find("assword"), std::string::npos);
  EXPECT_TRUE(reloaded.proxyPassword.empty());
}

TEST_F(ConfigTest, MissingCertificateTextsEmptyTheirFields) {
  // ASSERT, because the rest of the test needs a non-empty store that lacks the certificate
  // values.
  ASSERT_TRUE(WriteProfileString("Trovax", "lang", "ru").ok);
  Config c;
  c.cert.subject[0] = "XX";
  c.cert.serial = 9;
  // Load clears certificate fields that the store lacks instead of keeping what the object held,
  // while lang, which is present, is read.
  c.Load();
  EXPECT_EQ(c.cert.subject[0], "");
  EXPECT_EQ(c.cert.serial, 0);
  EXPECT_EQ(c.lang, "ru");
}

TEST_F(ConfigTest, WronglyTypedValuesKeepTheirDefaults) {
  // A string where a number is expected and a number where a string is expected; Load leaves both
  // fields at their defaults, 1 and empty.
  ASSERT_TRUE(WriteProfileString("Trovax", "HardArchor", "0").ok);
  ASSERT_TRUE(WriteProfileInt("Trovax", "proxyLogin", 3).ok);
  Config c;
  c.Load();
  EXPECT_EQ(c.HardArchor, 1);
  EXPECT_EQ(c.proxyLogin, "");
}

TEST_F(ConfigTest, FailedSaveIsReportedAndKeepsTheStoredSettings) {
  // Seeds the store with country 4, so the snapshot has content that the failed save must not
  // alter.
  SaveAndReload([](Config& c) { c.country = 4; });
  std::string before = ReadFileBytes(registry_);
  Config c;
  c.Load();
  c.country = 1;
  {
    // The seam lives only inside the braces, so Save fails inside them and the file is read again
    // after the seam is gone.
    WriteFailureSeam seam(0);
    FileResult saved = c.Save();
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
  }
  EXPECT_EQ(ReadFileBytes(registry_), before);
}

TEST_F(ConfigTest, InstanceIsOneObject) {
  // Two calls give the same non-null pointer.
  EXPECT_EQ(Config::Instance(), Config::Instance());
  EXPECT_NE(Config::Instance(), nullptr);
}

TEST_F(ConfigTest, LoadIniReadsTheIniFileOfTheCurrentFolder) {
  // A relative name, so the file lands in the working folder, where LoadIni looks.
  WriteFileBytes("Trovax.ini",
                 "[general]\nkey_size=1024\nlogin=anna\npassword=pw1\nurl=keys.example.org/cgi-bin/java_keys.cgi\n"
                 "show_errors=1\n[proxy]\nurl=proxy.example.net\nport=3128\nlogin=pl\npassword=pp\n");
  Config c;
  c.country = 3;
  // The country of 3 set beforehand is reset to 0; the proxy url and port are joined with ":" into
  // proxyAddress, and a proxy section with these values turns useProxy on.
  c.LoadIni();
  EXPECT_EQ(c.keySize, 1024);
  EXPECT_EQ(c.iniLogin, "anna");
  EXPECT_EQ(c.iniPassword.view(), "pw1");
  EXPECT_EQ(c.iniServerAddress, "keys.example.org/cgi-bin/java_keys.cgi");
  EXPECT_EQ(c.proxyAddress, "proxy.example.net:3128");
  EXPECT_EQ(c.proxyLogin, "pl");
  EXPECT_EQ(c.proxyPassword.view(), "pp");
  EXPECT_EQ(c.useProxy, 1);
  EXPECT_TRUE(c.showServerErrors);
  EXPECT_EQ(c.country, 0);
}

TEST_F(ConfigTest, LoadIniWithoutAFileGivesItsDefaults) {
  Config c;
  c.country = 2;
  c.proxyAddress = "kept";
  // Without the file, keySize is 2048 and the server address is country 0's; a proxyAddress set
  // beforehand is kept, and useProxy is 0.
  c.LoadIni();
  EXPECT_EQ(c.keySize, 2048);
  EXPECT_EQ(c.iniServerAddress, "keys.example.net/cgi-bin/java_keys.cgi");  // country 0's server
  EXPECT_EQ(c.proxyAddress, "kept");
  EXPECT_EQ(c.useProxy, 0);
  EXPECT_TRUE(c.iniLogin.empty());
  EXPECT_FALSE(c.showServerErrors);
  EXPECT_EQ(c.country, 0);
}

}  // namespace
