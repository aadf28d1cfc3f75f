// The import itself, for the network's built-in keys (what the key-generation run asks
// for) and for a key file, with a screen that records what it is shown.
#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "signature/keys/key_operations.h"
#include "tests/app/runs/import/import_fixture.h"

namespace {

class BuiltInImport : public ImportTest {
 protected:
  std::string Import(unsigned resourceId, unsigned* serial = nullptr) {
    SecureString phrase(kPhrase);
    KeyImportRequest request;
    request.signer = &Keys().secret;
    request.resourceId = resourceId;
    request.phrase = &phrase;
    request.folder = folder;
    request.importedSerial = serial;
    return ImportPublicKeyWith(request, screen);
  }
  RecordingScreen screen;
};

TEST_F(BuiltInImport, StoresTheNetworkKeyCertifiedByTheNewKeyAndShowsNothing) {
  unsigned serial = 0;
  EXPECT_EQ(Import(2, &serial), "");
  EXPECT_EQ(serial, 90000002u);
  EXPECT_TRUE(screen.confirmations.empty());
  EXPECT_TRUE(screen.waits.empty());
  KeyHandle stored{};
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, store.c_str(), 90000002, &stored, &Keys().publicKey), 0);
  (void)CloseKey(&stored);
}

TEST_F(BuiltInImport, EntriesThatHoldNoKey) {
  struct Case {
    unsigned id;
    const char* message;
  } cases[] = {
      {13, "Error when loading public key data from resources of the trovax.exe file!"},  // none
      {142, "Error when loading public key!"},  // a text, not a key document
  };
  for (const Case& c : cases) {
    unsigned serial = 77;
    EXPECT_EQ(Import(c.id, &serial), c.message) << c.id;
    EXPECT_EQ(serial, 77u) << "no key was read";
  }
  EXPECT_FALSE(PathExists(store));
}

TEST_F(ImportTest, AFileImportReportsTheSerialAsSoonAsTheKeyIsRead) {
  // No "secret.key": the import fails after the key was read.
  SecureString phrase(kPhrase);
  KeyImportRequest request;
  request.keyFile = WriteKeyFile("peer.iks", PublicKeyDocument(Keys().peer));
  request.phrase = &phrase;
  request.folder = folder;
  unsigned serial = 0;
  request.importedSerial = &serial;
  RecordingScreen screen;
  EXPECT_NE(ImportPublicKeyWith(request, screen), "");
  EXPECT_EQ(serial, 2002u);
  EXPECT_TRUE(screen.confirmations.empty());
}

}  // namespace
