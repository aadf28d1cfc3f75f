// Makes the demonstration network keys shipped in resources/strings/deployment.strings:
// one public-key document for each built-in key entry, from a fixed seed and a fixed
// clock, so that running the tool again gives the same documents. A deployment replaces
// them with the network's real keys.
//
//   build/tools/make_demo_network_keys > keys.strings
//
// prints the entries in the string-table form (`id "text"`, line breaks as \r\n).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "signature/frame/clock.h"
#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"

namespace {

// The string-table entries that hold the network's keys.
constexpr int kEntries[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18};
// The entry that holds the key of the foreign (Rador) network: its documents carry the
// type "A1" where the network's own carry "NS", and the import refuses them.
constexpr int kForeignEntry = 7;
constexpr int kTypeField = 10;

// 2025-01-01 00:00 UTC: the creation time written into every demonstration key.
uint32_t DemoClock() { return 1735689600u; }

std::string Escaped(const char* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    switch (text[i]) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: out += text[i];
    }
  }
  return out;
}

}  // namespace

int main() {
  CryptoLibInit();
  SetLibClockForTesting(DemoClock);
  int status = 0;
  for (int entry : kEntries) {
    uint8_t seed[16] = {'d', 'e', 'm', 'o', '-', 'n', 'e', 't', 'w', 'o', 'r', 'k'};
    seed[15] = static_cast<uint8_t>(entry);
    SeedRsarefPoolForTesting(seed, sizeof seed);

    char userId[21];
    std::snprintf(userId, sizeof userId, "DEMONET%02d", entry);
    uint32_t serial = 90000000u + static_cast<uint32_t>(entry);
    KeyHandle secretKey{}, publicKey{};
    int rc = GenerateKeyPair(RsarefEngine, serial, userId, &secretKey, &publicKey, 1024);
    char document[4096];
    int length = rc < 0 ? rc : ExportPublicKey(document, sizeof document, &publicKey, nullptr);
    (void)CloseKey(&secretKey);
    (void)CloseKey(&publicKey);
    if (length < 0) {
      std::fprintf(stderr, "entry %d: error %d\n", entry, length);
      status = 1;
      continue;
    }
    if (entry == kForeignEntry && length > kTypeField + 1) std::memcpy(document + kTypeField, "A1", 2);
    if (std::printf("%d \"%s\"\n", entry, Escaped(document, length).c_str()) < 0) status = 1;
  }
  CryptoLibDone();
  // The output becomes shipped resources: a full disk or a closed pipe must not pass
  // for a complete run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
    std::fprintf(stderr, "make_demo_network_keys: cannot write the output: %s\n",
                 std::strerror(errno));
    status = 1;
  }
  return status;
}
