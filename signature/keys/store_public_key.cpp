#include <cerrno>
#include <string>

#include "platform/files/files.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_file_io.h"
#include "signature/keys/key_operations.h"

namespace {

struct Match {
  size_t start = 0;
  size_t end = 0;
  bool found = false;
};

// Walks the documents of the store's first 8192 bytes; the last one whose owner serial
// is the key's serial, whatever its type, covers leading blanks, document and line end.
Match FindStoredDocument(const std::string& store, uint32_t serial) {
  Match match;
  const int window = static_cast<int>(std::min<size_t>(store.size(), kPublicKeyFileWindow));
  int offset = 0;
  KeyDocumentInfo info{};
  for (;;) {
    int consumed = ReadKeyDocument(store.data() + offset, window - offset, &info);
    if (consumed <= 0) break;
    if (info.ownerSerial == serial) match = {static_cast<size_t>(offset),
                                             static_cast<size_t>(offset + consumed), true};
    offset += consumed;
  }
  return match;
}

// The whole store; a missing file is an empty store. Any other failure to read it must
// not lead to a store rewritten without its keys.
int ReadStore(const char* path, std::string* store) {
  FileRead read = ReadWholeFile(path);
  if (read.ok) {
    *store = std::move(read.bytes);
    return 0;
  }
  store->clear();
  if (!PathExists(path)) return 0;
  return IsDirectory(path) ? ERR_FILE_CREATE : ERR_FILE_READ;
}

}  // namespace

int StorePublicKeyToFile(const char* path, KeyHandle* publicKey, KeyHandle* signer) {
  if (!path) return ERR_FILE_CREATE;
  OwnedBuffer document;
  document.Allocate(kKeyDocumentCapacity);
  if (document.empty()) return ERR_NO_MEMORY;
  int length = ExportPublicKey(reinterpret_cast<char*>(document.data()), document.size(), publicKey, signer);
  if (length <= 0) return length;
  const std::string_view entry(reinterpret_cast<const char*>(document.data()), static_cast<size_t>(length));
  std::string store;
  int rc = ReadStore(path, &store);
  if (rc < 0) return rc;

  const Match match = publicKey ? FindStoredDocument(store, publicKey->serial) : Match{};
  std::string content;
  content.reserve(store.size() + entry.size() + 2);
  if (match.found) {
    content.append(store, 0, match.start);
    content.append(entry).append("\r\n");
    content.append(store, match.end, std::string::npos);
  } else {
    content.append(store).append(entry).append("\r\n");
  }
  rc = WriteKeyFile(path, content, false);
  if (rc < 0) return rc;
  // Adding counts the document and its line end, replacing the whole file.
  return match.found ? static_cast<int>(content.size()) : length + 2;
}
