#include <gtest/gtest.h>

#include "certificates/keylib.h"
#include "certificates/keylib_files.h"

namespace {

struct NameCase {
  const char* folder;
  const char* pfx;
  const char* privateKey;
  const char* certificate;
  const char* privateKeyPath;  // where the private key is written
};

constexpr NameCase kNameCases[] = {
    {"/home/user/Keys/dealer1", "/dealer1_certificate.pfx", "/dealer1_private_key.pem",
     "/dealer1_certificate.pem", "/home/user/Keys/dealer1//dealer1_private_key.pem"},
    {"/home/user/Keys/", "/_certificate.pfx", "/_private_key.pem", "/_certificate.pem",
     "/home/user/Keys///_private_key.pem"},
    {"keys", "_certificate.pfx", "_private_key.pem", "_certificate.pem",
     "keys/_private_key.pem"},
    {"", "_certificate.pfx", "_private_key.pem", "_certificate.pem", "/_private_key.pem"},
    // Files brought over from Windows keep their backslash-separated folder names.
    {"C:\\Keys\\dealer1", "\\dealer1_certificate.pfx", "\\dealer1_private_key.pem",
     "\\dealer1_certificate.pem", "C:\\Keys\\dealer1/\\dealer1_private_key.pem"},
    {"/keys/ivanov.ru", "/ivanov.ru_certificate.pfx", "/ivanov.ru_private_key.pem",
     "/ivanov.ru_certificate.pem", "/keys/ivanov.ru//ivanov.ru_private_key.pem"},
};

TEST(KeyFileNames, NamesAndPathsFollowTheFolderTail) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(Keylib::getCertificatePfxName(c.folder), c.pfx);
    EXPECT_EQ(Keylib::getPrivateKeyName(c.folder), c.privateKey);
    EXPECT_EQ(Keylib::getPublicKeyName(c.folder), c.certificate);
    EXPECT_EQ(Keylib::KeylibFilePath(c.folder, Keylib::getPrivateKeyName(c.folder)),
              c.privateKeyPath);
  }
}

}  // namespace
