// The two members of KeyHardAnchor that go through the key library's secret-key
// functions.
#include <cstring>
#include <string>
#include <string_view>

#include "binding/anchor_cipher.h"
#include "binding/key_hard_anchor.h"
#include "signature/keys/key_operations.h"

namespace {

// Room for the exported "NM" document: far more than a 2048-bit key needs.
constexpr int kSecretDocumentCapacity = 16000;

}  // namespace

int KeyHardAnchor::WriteSecretKeyFile(const char* path, const char* phrase, KeyHandle* secret) {
  if (!enabled) return StoreSecretKeyToFile(path, phrase, secret);

  SecureBytes document(kSecretDocumentCapacity + 1);
  char* text = reinterpret_cast<char*>(document.data());
  int n = ExportSecretKey(text, kSecretDocumentCapacity, phrase, secret);
  if (n <= 0) return n;
  // The key read back must open with the phrase, as OpenSecretKeyFile will open it.
  auto opens = [secret, phrase](std::string_view back) -> std::string {
    KeyHandle opened{};
    int rc = OpenSecretKey(secret->engine, back.data(), static_cast<int>(back.size()), phrase,
                           &opened);
    if (rc != 0) {
      return "Error call Anchored. The anchored key does not open again: error " +
             std::to_string(rc) + ".";
    }
    bool same = opened.serial == secret->serial;
    (void)CloseKey(&opened);
    return same ? std::string() : "Error call Anchored. The anchored key opens as another key.";
  };
  switch (WriteAnchoredText(path, text, static_cast<size_t>(n), opens)) {
    case 0:
      return n;
    case -1:
      return ERR_FILE_CREATE;
    case -2:
      return ERR_FILE_WRITE;
    default:  // not formed, or it would not open again on this computer
      return -1;
  }
}

int KeyHardAnchor::OpenSecretKeyFile(int engine, const char* path, const char* phrase,
                                     KeyHandle* out) {
  std::optional<AnchoredFileText> file = ReadAnchoredFile(path);
  if (!file) {
    wasAnchored = 0;
    return ERR_FILE_OPEN;
  }
  wasAnchored = file->wasAnchored;
  // The text ends at its first NUL, as a C text would.
  const char* text = file->text.empty() ? "" : reinterpret_cast<const char*>(file->text.data());
  size_t length = file->text.empty() ? 0 : strnlen(text, file->text.size());
  return OpenSecretKey(engine, text, static_cast<int>(length), phrase, out);
}
