#include <gtest/gtest.h>

#include "platform/registry/private_profile.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PrivateProfile, ReadsAsTheSystemDoes) {
  TempDir dir;
  std::string ini = dir.file("Trovax.ini");
  WriteFileBytes(ini,
                 "; settings\r\n[General]\r\nKEY_SIZE = 1024 \r\nlogin=  anna  \r\nquoted=\"  spaced  \"\r\n"
                 "negative=-5\r\nwords=12abc\r\nnothing=\r\n[proxy]\r\nurl=proxy.example.net\r\n"
                 "[general]\r\nlogin=second section ignored\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("general", "key_size", 2048, ini), 1024);
  EXPECT_EQ(GetPrivateProfileIntA("general", "missing", 2048, ini), 2048);
  EXPECT_EQ(GetPrivateProfileIntA("general", "negative", 0, ini), -5);
  EXPECT_EQ(GetPrivateProfileIntA("general", "words", 0, ini), 12);
  EXPECT_EQ(GetPrivateProfileIntA("general", "login", 7, ini), 0);  // text that is no number
  EXPECT_EQ(GetPrivateProfileStringA("general", "login", "", 255, ini), "anna");
  EXPECT_EQ(GetPrivateProfileStringA("general", "quoted", "", 255, ini), "  spaced  ");
  EXPECT_EQ(GetPrivateProfileStringA("general", "nothing", "dflt", 255, ini), "");
  EXPECT_EQ(GetPrivateProfileStringA("PROXY", "URL", "", 255, ini), "proxy.example.net");
  EXPECT_EQ(GetPrivateProfileStringA("proxy", "port", "dflt", 255, ini), "dflt");
  EXPECT_EQ(GetPrivateProfileStringA("general", "login", "", 3, ini), "an");  // buffer of 3
  EXPECT_EQ(GetPrivateProfileStringA("general", "login", "x", 255, dir.file("missing.ini")), "x");
}

}  // namespace
