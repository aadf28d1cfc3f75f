// The scenarios' look at what the program wrote, through the project's own libraries.
//
//   key_check card <user identifier> <serial>   a key card as the key server sends it,
//                                               raw on standard output
//   key_check folder <folder> <code phrase>     one line per key document in each file of
//                                               the folder, then the secret key opened
//                                               with the phrase:
//     doc <file> <type> <owner> <owner serial> <signer> <signer serial>
//     secret <serial>        or   secret failed <result>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "binding/key_hard_anchor.h"
#include "platform/text/cp1251.h"
#include "signature/frame/library.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_operations.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ListDocuments(const fs::path& file) {
  std::string text = ReadAll(file);
  size_t offset = 0;
  while (offset < text.size()) {
    KeyDocumentInfo info{};
    int used = ReadKeyDocument(text.data() + offset, static_cast<int>(text.size() - offset), &info);
    if (used <= 0) break;
    std::printf("doc %s %.2s %s %u %s %u\n", file.filename().c_str(), info.type, info.ownerUserId,
                info.ownerSerial, info.signerUserId[0] ? info.signerUserId : "-", info.signerSerial);
    offset += static_cast<size_t>(used);
    while (offset < text.size() && (text[offset] == '\r' || text[offset] == '\n')) ++offset;
  }
}

int Folder(const char* folder, const char* phrase) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != "secret.key") ListDocuments(entry.path());
  }
  SecureString bytes;
  if (!Utf8ToCp1251(phrase, bytes)) {
    std::printf("secret failed phrase\n");
    return 0;
  }
  KeyHardAnchor anchor(false);
  KeyHandle key{};
  int result = anchor.OpenSecretKeyFile(0, (std::string(folder) + "/secret.key").c_str(), bytes.c_str(), &key);
  if (result == 0) std::printf("secret %u%s\n", key.serial, anchor.WasAnchored() ? " anchored" : "");
  else std::printf("secret failed %d\n", result);
  (void)CloseKey(&key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (CryptoLibInit() < 0) {
    std::fprintf(stderr, "the key library did not start\n");
    return 1;
  }
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "card" && argc == 4) {
    char card[512];
    int length = MakeKeyCard(card, sizeof card, argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    if (length <= 0) return 1;
    std::fwrite(card, 1, static_cast<size_t>(length), stdout);
    return 0;
  }
  if (what == "folder" && argc == 4) return Folder(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s card <user> <serial> | folder <folder> <phrase>\n", argv[0]);
  return 2;
}
