// The public-key import onto a token: a key file adds a public-key object, a built-in
// key replaces what the token holds under its serial, a refused PIN and a token that is
// no longer where the location list saw it end with their messages, touching nothing.
#include <gtest/gtest.h>

#include "app/helpers/key_devices.h"
#include "app/runs/import_public_key.h"
#include "platform/resources/string_table.h"
#include "signature/keys/key_operations.h"
#include "tests/app/runs/import/recording_screen.h"
#include "tests/app/runs/import/token/token_import_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"
#include "tests/support/temp_dir.h"

namespace {

// Notes how many objects the token had been asked to create when the wait labels came
// and went.
class ShimWatchingScreen : public RecordingScreen {
 public:
  void ShowWaitLabels(bool show) override {
    RecordingScreen::ShowWaitLabels(show);
    createdAtWait.push_back(shim->Count("C_CreateObject"));
  }
  ShimState* shim = nullptr;
  std::vector<int> createdAtWait;
};


// Labels and classes of the token's objects, for before-and-after comparisons.
using Objects = std::vector<std::pair<std::string, CK_ULONG>>;

class TokenImport : public ImportTokenTest {
 protected:
  void SetUp() override {
    ImportTokenTest::SetUp();
    if (IsSkipped()) return;
    devices_ = ListKeyDevices();
    // SoftHSM2 offers a free slot after the token.
    ASSERT_FALSE(devices_.empty());
    ASSERT_NE(devices_[0].name.find("import"), std::string::npos);
    screen_.shim = shim_;
    {
      TokenInspector token(EtTokenEngine, kUserPin);
      token.GenerateKeyPair("quilo2002", "PEER02", "id-peer");
    }
  }

  std::string Import(unsigned resourceId, const char* pin, const KeyDevice* device,
                     const std::string& keyFile = {}) {
    SecureString phrase(pin);
    KeyImportRequest request;
    request.resourceId = resourceId;
    request.keyFile = keyFile;
    request.phrase = &phrase;
    request.folder = scratch_.str();
    request.locationIndex = 1;
    request.device = device;
    return ImportPublicKeyWith(request, screen_);
  }

  // A key file holding the network's built-in key of that entry.
  std::string BuiltInKeyFile(unsigned id) {
    std::string path = scratch_.file("network.iks");
    WriteFileBytes(path, *FindStringEntry(id));
    return path;
  }

  // A key file holding a fresh public key of that serial and user.
  std::string KeyFile(uint32_t serial, const char* userId) {
    KeyHandle secret{}, publicKey{};
    EXPECT_EQ(GenerateKeyPair(RsarefEngine, serial, userId, &secret, &publicKey, 512), 0);
    std::string document(kKeyDocumentCapacity, '\0');
    int length = ExportPublicKey(document.data(), int(document.size()), &publicKey, nullptr);
    EXPECT_GT(length, 0);
    (void)CloseKey(&secret);
    (void)CloseKey(&publicKey);
    const std::string path = scratch_.file(std::string(userId) + ".iks");
    WriteFileBytes(path, document.substr(0, size_t(std::max(length, 0))));
    return path;
  }

  std::vector<uint8_t> Modulus(const char* label) {
    TokenInspector token(EtTokenEngine, kUserPin);
    std::vector<CK_OBJECT_HANDLE> objects = token.WithLabel(label);
    return objects.size() == 1 ? token.Bytes(objects[0], CKA_MODULUS) : std::vector<uint8_t>{};
  }

  Objects TokenObjects() {
    TokenInspector token(EtTokenEngine, kUserPin);
    AttributeTemplate all;
    Objects out;
    for (CK_OBJECT_HANDLE h : token.Find(all)) {
      out.emplace_back(token.Text(h, CKA_LABEL), token.Ulong(h, CKA_CLASS));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  ForcedUiLanguage english_{UiLanguage::English};
  std::vector<KeyDevice> devices_;
  ShimWatchingScreen screen_;
};

TEST_F(TokenImport, AKeyFileAddsAPublicKeyObject) {
  const std::string file = BuiltInKeyFile(3);
  EXPECT_EQ(Import(0, kUserPin, &devices_[0], file), "");
  EXPECT_EQ(TokenObjects(), (Objects{{"quilo2002", CKO_PUBLIC_KEY},
                                     {"quilo2002", CKO_PRIVATE_KEY},
                                     {"quilo90000003", CKO_PUBLIC_KEY}}));
  EXPECT_EQ(screen_.waits, (std::vector<bool>{true, false}));
  EXPECT_EQ(screen_.createdAtWait, (std::vector<int>{0, 1})) << "shown before, hidden after";
  ASSERT_EQ(screen_.confirmations.size(), 1u);
  EXPECT_NE(screen_.confirmations[0].find("User identification code: DEMONET03\nKey number: 90000003"),
            std::string::npos);
}

TEST_F(TokenImport, ABuiltInKeyReplacesThePublicKeyOfItsSerial) {
  // An older key under the network key's serial, imported from a file.
  ASSERT_EQ(Import(0, kUserPin, &devices_[0], KeyFile(90000002, "OLDNET02")), "");
  const std::vector<uint8_t> older = Modulus("quilo90000002");
  EXPECT_EQ(Import(2, kUserPin, &devices_[0]), "");
  EXPECT_EQ(TokenObjects(), (Objects{{"quilo2002", CKO_PUBLIC_KEY},
                                     {"quilo2002", CKO_PRIVATE_KEY},
                                     {"quilo90000002", CKO_PUBLIC_KEY}}));
  EXPECT_NE(Modulus("quilo90000002"), older);
  EXPECT_EQ(screen_.confirmations.size(), 1u) << "only the file import confirms";
  EXPECT_EQ(screen_.waits, (std::vector<bool>{true, false, true, false}));
  // The network's key can be imported again.
  EXPECT_EQ(Import(2, kUserPin, &devices_[0]), "");
  EXPECT_EQ(TokenObjects().size(), 3u);
}

// A public key takes the place of every object of its serial: a secret key there stops
// the import before anything is deleted.
TEST_F(TokenImport, ASecretKeyOfTheSameSerialIsNeverReplaced) {
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    token.GenerateKeyPair("quilo90000002", "DEMONET02", "id-net");
  }
  const Objects before = TokenObjects();
  struct Case {
    unsigned resourceId;
    std::string file;
    const char* message;
  } cases[] = {
      {0, KeyFile(2002, "PEER02"), "The token holds a secret key with the number 2002.\n"},
      {2, "", "The token holds a secret key with the number 90000002.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Import(c.resourceId, kUserPin, &devices_[0], c.file).find(c.message), 0u) << c.resourceId;
  }
  EXPECT_EQ(TokenObjects(), before);
  EXPECT_EQ(screen_.waits, (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(screen_.confirmations.empty());
}

TEST_F(TokenImport, AWrongPinGivesItsMessageAndHidesTheWaitLabels) {
  const std::string file = BuiltInKeyFile(3);
  const Objects before = TokenObjects();
  for (unsigned id : {0u, 2u}) {
    screen_.waits.clear();
    EXPECT_EQ(Import(id, "wrong-pin", &devices_[0], file), "Invalid code phrase!") << id;
    EXPECT_EQ(screen_.waits, (std::vector<bool>{true, false})) << id;
  }
  EXPECT_EQ(TokenObjects(), before);
  EXPECT_TRUE(screen_.confirmations.empty());
}

TEST_F(TokenImport, AnyOtherTokenFailureIsNamed) {
  const std::string file = BuiltInKeyFile(3);
  shim_->Fail("C_CreateObject", CKR_DEVICE_ERROR);
  for (unsigned id : {0u, 2u}) {
    screen_.waits.clear();
    EXPECT_EQ(Import(id, kUserPin, &devices_[0], file), "Importation of the public key failed!") << id;
    EXPECT_EQ(screen_.waits, (std::vector<bool>{true, false})) << id;
  }
  EXPECT_TRUE(screen_.confirmations.empty());
}

TEST_F(TokenImport, ATokenThatIsGoneGivesInsertTokenAndTouchesNothing) {
  const int slots = CryptoEngineControl(EtTokenEngine, CmdGetSlotCount);
  const KeyDevice elsewhere(slots, EtTokenEngine, devices_[0].name);  // no token there
  const KeyDevice renamed(0, EtTokenEngine, devices_[0].name + "x");  // another token there
  const Objects before = TokenObjects();
  for (const KeyDevice* device : {static_cast<const KeyDevice*>(nullptr), &elsewhere, &renamed}) {
    EXPECT_EQ(Import(2, kUserPin, device), "Insert Token!");
  }
  EXPECT_EQ(TokenObjects(), before);
  EXPECT_TRUE(screen_.waits.empty());
}

}  // namespace
