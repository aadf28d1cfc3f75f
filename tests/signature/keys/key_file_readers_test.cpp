// The key-file readers take only regular files: a FIFO in place of a key file returns
// at once rather than waiting for a writer, and a huge file is read no further than
// the reader's window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "keys_test_support.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

class KeyFileReadersTest : public KeyLibraryTest {
 protected:
  TempDir dir;
};

TEST_F(KeyFileReadersTest, PipesDevicesAndHugeFilesFailAtOnce) {
  const std::string fifo = dir.file("fifo.key");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.file("huge.key");
  WriteFileBytes(huge, "");
  std::filesystem::resize_file(huge, 100u << 20);  // sparse: zeros, no key

  struct Reader {
    const char* name;
    std::function<int(const char* path)> read;
  };
  const Reader readers[] = {
      {"OpenSecretKeyFromFile",
       [](const char* p) {
         KeyHandle k{};
         return OpenSecretKeyFromFile(RsarefEngine, p, "Phrase-1!", &k);
       }},
      {"OpenPublicKeyFromFile",
       [](const char* p) {
         KeyHandle k{};
         return OpenPublicKeyFromFile(RsarefEngine, p, 0, &k, nullptr);
       }},
      {"ReadKeyParamsFile",
       [](const char* p) {
         uint32_t serial = 0;
         char userId[64] = {};
         return ReadKeyParamsFile(p, &serial, userId);
       }},
      {"GenerateKeyPairFromCardFile",
       [](const char* p) {
         KeyHandle s{}, k{};
         return GenerateKeyPairFromCardFile(RsarefEngine, p, &s, &k, 512);
       }},
  };
  for (const Reader& reader : readers) {
    for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
      SCOPED_TRACE(std::string(reader.name) + " " + path);
      const auto started = std::chrono::steady_clock::now();
      const int rc = reader.read(path.c_str());
      EXPECT_LT(rc, 0);
      if (path != huge) {
        EXPECT_EQ(rc, ERR_FILE_OPEN);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
  }
}

}  // namespace
