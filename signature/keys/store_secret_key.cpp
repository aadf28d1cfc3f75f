#include <string_view>

#include "signature/keys/key_file_io.h"
#include "signature/keys/key_operations.h"

int StoreSecretKeyToFile(const char* path, const char* phrase, KeyHandle* secretKey) {
  OwnedBuffer document;  // wiped when it goes
  document.Allocate(kKeyDocumentCapacity + 2);
  if (document.empty()) return ERR_NO_MEMORY;
  char* text = reinterpret_cast<char*>(document.data());
  int length = ExportSecretKey(text, kKeyDocumentCapacity, phrase, secretKey);
  if (length <= 0) return length;
  text[length] = '\r';
  text[length + 1] = '\n';
  return WriteKeyFile(path, std::string_view(text, static_cast<size_t>(length) + 2), true);
}
