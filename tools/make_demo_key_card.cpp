// Makes the demonstration key card shipped in resources/demo: a key card as the network
// issues it, for trying the program's main road without a key server.
//
//   build/tools/make_demo_key_card DEMO01 90001001 resources/demo/DEMO01.dat
//
// The program takes the user identifier from the file's name, so name the file after it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <user identifier> <key serial> <file>\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  unsigned long serial = std::strtoul(argv[2], &end, 10);
  if (!*argv[2] || *end || serial == 0 || serial > 99999999ul) {
    std::fprintf(stderr, "the key serial must be a number from 1 to 99999999\n");
    return 2;
  }
  int result = StoreKeyCardToFile(argv[3], argv[1], static_cast<uint32_t>(serial));
  if (result <= 0) {
    std::fprintf(stderr, "cannot write the key card to %s (%d)\n", argv[3], result);
    return 1;
  }
  return 0;
}
