#include "app/runs/generate_keys_from_card.h"

#include "app/helpers/key_folder_staging.h"
#include "binding/key_hard_anchor.h"
#include "platform/resources/string_table.h"
#include "signature/keys/key_operations.h"

namespace {

constexpr int kSoftwareEngine = 0;

bool Fail(int textId, int code, int* result, std::string* errorText) {
  *errorText = LoadResString(textId);
  *result = code;
  return false;
}

}  // namespace

bool GenerateKeysFromCard(KeyHandle* secret, KeyHandle* publicKey, const std::string& card,
                          const SecureString& phrase, const KeyFolderLook& folder, bool link, int bits,
                          bool replacing, int* result, std::string* errorText) {
  int code = GenerateKeyPairFromCard(kSoftwareEngine, card.c_str(), static_cast<int>(card.size()), secret,
                                     publicKey, bits);
  if (code != 0) {
    *errorText = LoadResString(190);
    if (code == ERR_BAD_KEY_CARD) *errorText += LoadResString(191);
    *result = code;
    return false;
  }
  KeyFolderStaging staging(folder.Folder());
  if (!staging.Ready()) {
    *errorText = LoadResString(185) + folder.Folder() + "\n" + staging.Error();
    *result = 0;
    return false;
  }
  KeyHardAnchor anchor(link);
  code = anchor.WriteSecretKeyFile(staging.File("secret.key").c_str(), phrase.c_str(), secret);
  if (code <= 0) return Fail(192, code, result, errorText);
  code = StorePublicKeyToFile(staging.File("Public.iks").c_str(), publicKey, secret);
  if (code <= 0) return Fail(193, code, result, errorText);
  code = StorePublicKeyToFile(staging.File("pubkeys.key").c_str(), publicKey, secret);
  if (code <= 0) return Fail(194, code, result, errorText);
  std::vector<std::string> obsolete;
  if (replacing) obsolete = {"private.key", "random.bin"};
  FileResult moved = staging.Commit({"pubkeys.key", "Public.iks", "secret.key"}, obsolete, folder);
  if (!moved) {
    *errorText = moved.error;
    *result = 0;
    return false;
  }
  *errorText = moved.note;
  *result = code;
  return true;
}
