#include <cstring>
#include <string_view>

#include "signature/frame/radix64.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_file_io.h"
#include "signature/keys/key_operations.h"

int MakeKeyCard(char* output, int capacity, const char* userId, uint32_t serial) {
  return FormatKeyParams(output, capacity, serial, userId);
}

int StoreKeyCardToFile(const char* path, const char* userId, uint32_t serial) {
  char card[kKeyCardCapacity];
  int length = FormatKeyParams(card, sizeof(card), serial, userId);
  if (length <= 0) return 0;
  return WriteKeyFile(path, std::string_view(card, static_cast<size_t>(length)), false);
}

int ReadKeyParamsFile(const char* path, uint32_t* serial, char* userId) {
  if (!serial || !userId) return ERR_BAD_ARGUMENT;
  *serial = 0;
  userId[0] = '\0';
  OwnedBuffer text;
  int count = ReadKeyFileWindow(path, kKeyParamsFileWindow, text);
  if (count < 0) return count;
  // An empty file reaches the card check, which refuses it.
  return ParseKeyParams(reinterpret_cast<const char*>(text.data()), count, serial, userId);
}

int GetKeyBits(KeyHandle* key) {
  if (!key) return ERR_BAD_ARGUMENT;
  CryptoEngine* record = nullptr;
  int rc = ResolveEngine(key->engine, &record);
  if (rc < 0) return rc;
  rc = CryptoEngineControl(key->engine, CmdGetKeyBits, key);
  if (rc < 0) return rc;
  return (rc + 7) / 8 * 8;
}
