// OpenSecretKey over arbitrary text: the envelope, the armour and the protected secret
// part with or without a code phrase.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "key_fuzz_support.h"

namespace {

const char* const kPhrases[] = {nullptr, "", "Kod\xe0"
                                             "Fraza-7"};

}  // namespace

// First byte: the phrase (low two bits); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzLibrary();
  const char* phrase = kPhrases[(data[0] & 3) % 3];
  std::vector<char> text(data + 1, data + size);
  KeyHandle key{};
  int rc = OpenSecretKey(RsarefEngine, text.data(), static_cast<int>(text.size()), phrase, &key);
  if (rc > 0) __builtin_trap();
  if (rc < 0) {
    for (size_t i = 0; i < sizeof(key); ++i)
      if (reinterpret_cast<const uint8_t*>(&key)[i]) __builtin_trap();
    return 0;
  }
  if (key.kind != KeyKindSecret) __builtin_trap();
  // What opened must export and open again with the same phrase.
  char document[kKeyDocumentCapacity];
  int length = ExportSecretKey(document, sizeof(document), phrase, &key);
  if (length <= 0) __builtin_trap();
  KeyHandle again{};
  if (OpenSecretKey(RsarefEngine, document, length, phrase, &again) != 0) __builtin_trap();
  if (again.serial != key.serial) __builtin_trap();
  (void)CloseKey(&again);
  if (CloseKey(&key) != 0) __builtin_trap();
  return 0;
}
