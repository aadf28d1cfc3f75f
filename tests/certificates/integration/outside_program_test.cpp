#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/certificates/integration/run_command.h"
#include "tests/certificates/keylib_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib_test::Quote;
using keylib_test::RunCommand;

// A program that knows libkeylib only by its installed header and pkg-config file.
constexpr const char* kOutsideProgram = R"(#include <keylib.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Keylib::cert request;
  request.serial = 7;
  request.notBefore = std::time(nullptr);
  request.notAfter = request.notBefore + 86400;
  request.subject[4] = "outside";
  std::string error;
  const bool ok = Keylib::createKey(argv[1], error, request, "key-secret", "pfx-secret",
                                    Keylib::Bits1024, 6);
  std::printf("%s|%s", ok ? "ok" : "failed", error.c_str());
  std::printf("|%s\n", Keylib::getPrivateKeyName(argv[1]).c_str());
  return ok ? 0 : 1;
}
)";

TEST(OutsideProgram, BuildsAgainstTheInstalledLibraryThroughPkgConfig) {
  TempDir dir;
  const std::string prefix = dir.file("prefix");
  const auto install = RunCommand(std::string(KEYLIB_CMAKE) + " --install " +
                                  Quote(KEYLIB_BUILD_DIR) + " --prefix " + Quote(prefix) +
                                  " --component keylib");
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string libdir = prefix + "/" + KEYLIB_INSTALL_LIBDIR;
  EXPECT_TRUE(std::filesystem::exists(prefix + "/include/keylib.h"));
  EXPECT_TRUE(std::filesystem::is_symlink(libdir + "/libkeylib.so"));
  EXPECT_TRUE(std::filesystem::exists(libdir + "/libkeylib.so.1"));

  const std::string pkgConfig =
      "PKG_CONFIG_PATH=" + Quote(libdir + "/pkgconfig") + " pkg-config ";
  const auto cflags = RunCommand(pkgConfig + "--cflags keylib");
  ASSERT_EQ(cflags.status, 0) << cflags.output;
  // The prefix the library was installed under, not the one configured at build time.
  ASSERT_EQ(cflags.output.rfind("-I", 0), 0u) << cflags.output;
  const std::string includeDir = cflags.output.substr(2, cflags.output.find_first_of(" \n") - 2);
  EXPECT_EQ(std::filesystem::canonical(includeDir), std::filesystem::canonical(prefix + "/include"))
      << cflags.output;

  const std::string source = dir.file("outside.cpp");
  WriteFileBytes(source, kOutsideProgram);
  const std::string program = dir.file("outside");
  const auto compile =
      RunCommand(std::string(KEYLIB_CXX) + " -std=c++17 " + KEYLIB_OUTSIDE_FLAGS + " " +
                 Quote(source) + " -o " + Quote(program) + " $(" + pkgConfig +
                 "--cflags --libs keylib)");
  ASSERT_EQ(compile.status, 0) << compile.output;

  const std::string folder = dir.file("keys");
  std::filesystem::create_directory(folder);
  const auto run = RunCommand("LD_LIBRARY_PATH=" + Quote(libdir) + " " + Quote(program) + " " +
                              Quote(folder));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ok||/keys_private_key.pem\n");
  auto certificate = keylib_test::ReadPemCertificate(folder + "/keys_certificate.pem");
  ASSERT_TRUE(certificate);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 7);
  EXPECT_TRUE(keylib_test::ReadPemPrivateKey(folder + "/keys_private_key.pem", "key-secret"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/keys_certificate.pfx"));
}

}  // namespace
